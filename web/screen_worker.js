// Draws the game's screen on the page's canvas, handed over to this worker,
// so that putting the pixels there and sending the canvas to the screen cost
// the page's main thread nothing. The rows come in buffers that go back to
// the page to be filled again.
'use strict';

let canvas = null;
let context = null;

self.onmessage = (event) => {
  const m = event.data;
  if (m.canvas) {
    canvas = m.canvas;
    // Desynchronized: the canvas goes to the screen without waiting for the page's own frames.
    context = canvas.getContext('2d', { alpha: false, desynchronized: true });
  } else if (m.rows) {
    if (canvas.width !== m.width || canvas.height !== m.height) {
      canvas.width = m.width;
      canvas.height = m.height;
    }
    const bytes = new Uint8ClampedArray(m.rows, 0, m.width * m.rowCount * 4);
    context.putImageData(new ImageData(bytes, m.width, m.rowCount), 0, m.firstRow);
    self.postMessage({ spare: m.rows }, [m.rows]);
  } else if (m.read) {
    // What the canvas holds now: everything handed over before this request.
    const [x, y, width, height] = m.read;
    const data = context.getImageData(x, y, width, height).data;
    self.postMessage({ id: m.id, pixels: data.buffer }, [data.buffer]);
  }
};

#!/usr/bin/env bash
# Measures the window host under Xvfb and prints the figures (nothing is
# asserted):
#   - CPU use of zifron over 10 s at the title screen and in the play loop with
#     the mouse still, against the same with a host that never sleeps
#     (ZIFRON_HOST_SPIN=1), what the X server spent meanwhile, and how often
#     zifron's main thread woke up (its sleeps, and its waits for the server);
#   - frame conversion (Vga::RenderRgba) against a memcpy of the same bytes;
#   - input latency from a mouse event to the presented frame showing the
#     moved pointer, p50 and p99 (ZIFRON_LATENCY_LOG).
#
#   bash bench/sdl_measure.sh [BUILD_DIR [cpu|frame|latency]]
#
# BUILD_DIR defaults to build; without the second argument all three run.
# Needs a build with the window host (SDL2) and the benchmarks, and Xvfb and
# xdotool. Options for zifron can be added with ZIFRON_ARGS, e.g.
# ZIFRON_ARGS="--scale 1". With ZIFRON_READER=1 another X client (python3-xlib)
# reads the first window's image and stays connected for the rest, to see
# whether that changes what the windows started after it cost.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
what=${2:-all}
zifron=$build/zifron
bench=$build/bench/zifron_bench
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install xvfb xdotool)"; exit 1; }
done
[ -x "$zifron" ] || { echo "no $zifron: build first"; exit 1; }

work=$(mktemp -d)
cleanup() {
    [ -n "${game:-}" ] && kill "$game" 2>/dev/null || true
    [ -n "${reader:-}" ] && kill "$reader" 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp "$build"/play/*.ico "$work"/

for n in $(seq 93 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
done
export DISPLAY=:$n
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done

# cpu_ns PID: the scheduler's count of nanoseconds on a CPU, all threads: exact
# where the clock ticks of /proc/PID/stat would round 10 s at 0.5 % to 5 ticks.
cpu_ns() { local total=0 run; for f in /proc/$1/task/*/schedstat; do read -r run _ <"$f"; total=$((total + run)); done; echo $total; }
# sleeps() PID: how often the main thread has gone to sleep (each a wake-up later).
sleeps() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }

# start [ENV=VALUE...]: zifron in the scratch directory, its window id in $window.
start() {
    (cd "$work" && exec env "$@" ZIFRON_HOST_STATS=1 "$zifron" --mute --mouse seamless ${ZIFRON_ARGS:-} \
        >"$work/stdout" 2>"$work/stderr") &
    game=$!
    window=$(timeout 20 xdotool search --sync --name '^ZIFRON I$' | head -1)
    eval "$(xdotool getwindowgeometry --shell "$window")"
    scale=$((WIDTH / 640 < HEIGHT / 480 ? WIDTH / 640 : HEIGHT / 480))
    left=$(((WIDTH - 640 * scale) / 2))
    top=$(((HEIGHT - 480 * scale) / 2))
    sleep 4  # past the loading lines and the start-up beep: the title screen
    if [ "${ZIFRON_READER:-0}" = 1 ] && [ -z "${reader:-}" ]; then
        /usr/bin/python3 -c "import sys, time; from Xlib import X, display
w = display.Display().create_resource_object('window', int(sys.argv[1]))
g = w.get_geometry()
w.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xffffffff)
print('  (another client has read the window and stays connected)', flush=True)
time.sleep(86400)" "$window" &
        reader=$!
        sleep 1
    fi
}

# at X Y: the window point over screen pixel (X, Y).
at() { echo $((left + $1 * scale + scale / 2)) $((top + $2 * scale + scale / 2)); }

stop() {
    kill -TERM "$game"
    wait "$game" || true
    game=
    grep 'host:' "$work/stderr" | sed 's/^zifron: /      /' || true
}

# to_play: click start, then start the game's clock with a click on empty ground.
to_play() {
    xdotool mousemove --window "$window" $(at 320 105) click 1
    sleep 3
    xdotool mousemove --window "$window" $(at 200 465) click 1
    sleep 0.5
    xdotool mousemove --window "$window" $(at 600 300)
    sleep 1
}

# cpu LABEL: CPU of zifron and of the X server over 10 s, in % of one core,
# and how often zifron's main thread woke up meanwhile.
cpu() {
    local a x w
    a=$(cpu_ns "$game")
    x=$(cpu_ns "$xvfb")
    w=$(sleeps "$game")
    sleep 10
    printf '  %-44s zifron %5.2f %%   X server %5.2f %%   wake-ups %4d/s\n' "$1" \
        "$(echo "($(cpu_ns "$game") - $a) * 100 / (10 ^ 9 * 10)" | bc -l)" \
        "$(echo "($(cpu_ns "$xvfb") - $x) * 100 / (10 ^ 9 * 10)" | bc -l)" \
        "$((($(sleeps "$game") - w) / 10))"
}

if [ "$what" = all ] || [ "$what" = cpu ]; then
echo "CPU use over 10 s under Xvfb ($DISPLAY, 1280x1024), one core = 100 %:"
for spin in 0 1; do
    label=$([ "$spin" = 1 ] && echo "host never sleeps" || echo "host sleeps")
    start ZIFRON_HOST_SPIN=$spin
    cpu "title screen, $label (scale $scale)"
    stop
    start ZIFRON_HOST_SPIN=$spin
    to_play
    cpu "play loop, mouse still, $label"
    stop
done
echo
fi

if [ "$what" = all ] || [ "$what" = frame ]; then
echo "Frame conversion, 640 x 480 planes to RGBA:"
if [ -x "$bench" ]; then
    "$bench" --benchmark_filter='^BM_RenderRgba$|^BM_MemcpyFrame$' --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
        awk -F, '/_median/ {name=$1; gsub(/"/, "", name); sub(/_median/, "", name); t[name]=$4; u=$5}
                 END {printf "  RenderRgba %.1f us, memcpy %.1f us per frame: %.2f x\n",
                      t["BM_RenderRgba"], t["BM_MemcpyFrame"], t["BM_RenderRgba"] / t["BM_MemcpyFrame"]}'
else
    echo "  no $bench (configure with -DZIFRON_BENCHMARKS=ON)"
fi
echo
fi

if [ "$what" = all ] || [ "$what" = latency ]; then
echo "Input latency, mouse event to the presented frame with the moved pointer (play loop):"
start ZIFRON_LATENCY_LOG="$work/latency"
to_play
moves=()
for i in $(seq 0 299); do  # 300 moves, 37 ms apart, so they fall at all phases of a frame
    moves+=(mousemove --window "$window" $(at $((100 + (i % 40) * 5)) $((100 + (i / 40) * 20))) sleep 0.037)
done
before=$(wc -l <"$work/latency")
xdotool "${moves[@]}"
sleep 0.5
stop
tail -n +$((before + 1)) "$work/latency" | sort -n | awk '{v[NR] = $1} END {
    if (NR == 0) { print "  no samples"; exit }
    p50 = v[int((NR + 1) * 0.50)]; p99 = v[int(NR * 0.99) > 0 ? int(NR * 0.99) : 1]
    printf "  %d events: p50 %.2f ms, p99 %.2f ms, max %.2f ms (one frame at 60 Hz: 16.67 ms)\n",
        NR, p50 / 1000, p99 / 1000, v[NR] / 1000 }'
echo "  (from the moment the host reads the event; the X server's own queueing before that and the"
echo "   display's scan-out after the present are not in it)"
fi

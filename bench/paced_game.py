#!/usr/bin/env python3
"""Plays whole games through the real binary as a person would, and records them.

    paced_game.py ZIFRON DIR OUT --seed N [--pause-ms LO HI] [--games G]

Runs `ZIFRON --headless --script - --record OUT` in DIR (which holds the
pictures), reads the board from `state` lines and clicks a solving line for
every task, waiting a random LO..HI ms (machine time) before each pick, now
and then picking a line that misses first. At the end it types a name if the
time ranks and answers the once-again question (J for all but the last game).
"""
import argparse
import json
import random
import subprocess
import sys

STEPS = ((1, 0), (0, 1), (1, 1), (-1, 1))


def lines_of_three():
    for c in range(1, 8):
        for r in range(1, 7):
            for dc, dr in STEPS:
                c3, r3 = c + 2 * dc, r + 2 * dr
                if not (1 <= c3 <= 7 and 1 <= r3 <= 6):
                    continue
                line = [(c, r), (c + dc, r + dr), (c3, r3)]
                yield line
                yield line[::-1]


def value_hits(state, line):
    d = [state["board"][c - 1][r - 1] for c, r in line]
    return [t for t in state["targets"] if t in (d[0] * d[1] + d[2], d[0] * d[1] - d[2])]


class Game:
    def __init__(self, args):
        self.args = args
        self.random = random.Random(args.seed)
        self.proc = subprocess.Popen(
            [args.zifron, "--headless", "--seed", str(args.seed), "--script", "-", "--record", args.out],
            cwd=args.dir, stdin=subprocess.PIPE, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)

    def send(self, *commands):
        self.proc.stdin.write("".join(c + "\n" for c in commands))
        self.proc.stdin.flush()

    def state(self):
        self.send("state")
        while True:
            line = self.proc.stderr.readline()
            if not line:
                sys.exit("paced_game: the program ended early")
            if line.startswith("{"):
                return json.loads(line)

    def wait_until(self, done, step_ms=100, limit_ms=60_000):
        for _ in range(limit_ms // step_ms):
            s = self.state()
            if done(s):
                return s
            self.send(f"wait {step_ms}")
        sys.exit("paced_game: timed out")

    def pick(self, cell):
        lo, hi = self.args.pause_ms
        self.send(f"wait {self.random.randint(lo, hi)}", f"click {(cell[0] - 1) * 53 + 30} {(cell[1] - 1) * 70 + 40}")

    def play(self, last):
        self.send("wait 2500", "click 600 300")
        while True:
            s = self.wait_until(lambda s: len(s["selection"]) == 0, step_ms=50)
            if s["gameOver"]:
                break
            hitting = [line for line in lines_of_three() if value_hits(s, line)]
            if not hitting:
                break
            if self.random.random() < 0.08:
                missing = [line for line in lines_of_three() if not value_hits(s, line)]
                for cell in self.random.choice(missing):
                    self.pick(cell)
                continue
            free = s["solved"].count(0)
            line = self.random.choice(hitting)
            for cell in line:
                self.pick(cell)
            if free < len(value_hits(s, line)):
                break
        # The list, if reached, asks for a name; then the once-again question.
        self.send("wait 4000", "text PACED", "key Enter", "wait 4000", "key " + ("n" if last else "j"))

    def run(self):
        self.send("wait 3000", "click 320 105")
        for g in range(self.args.games):
            self.play(g + 1 == self.args.games)
        self.send("wait 3000")
        self.proc.stdin.close()
        self.proc.wait()
        return self.proc.returncode


def main():
    p = argparse.ArgumentParser()
    p.add_argument("zifron")
    p.add_argument("dir")
    p.add_argument("out")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--pause-ms", type=int, nargs=2, default=(2000, 5000))
    p.add_argument("--games", type=int, default=1)
    sys.exit(0 if Game(p.parse_args()).run() in (0, 255) else 1)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""How fast `zifron --verify` plays real replays, and how many two cores verify a second.

    verify_bench.py BUILD [--baseline BUILD2] [--rounds N] [--soak-games N] [--load-seconds S] [--cores A,B]

Makes the replays first, with BUILD's binaries: the soak bot's runs
(BUILD/tests/test_soak with SOAK_REPLAYS) and games played through the
binary by bench/paced_game.py at a person's pace (3, 5 and 10 minutes).
Then it times `zifron --verify` on each, pinned to one core (taskset), N
rounds, and prints machine time per wall time as a multiple of real time;
with --baseline, the other build's binary in alternate rounds on the same
core. Last, the load figure: two verifiers, one on each of two cores, each
verifying the paced games one after another for S seconds: verifications a
second, both together. Figures only; nothing here passes or fails.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Pauses before each pick (ms of machine time) that make games of about 3, 5 and 10 minutes.
PACED = [("paced-3min", 600, 1800, 11), ("paced-5min", 1200, 3000, 12), ("paced-10min", 2000, 5000, 1)]


def machine_seconds(replay):
    with open(replay) as f:
        last = f.read().rstrip("\n").rsplit("\n", 1)[-1]
    m = re.match(r"end (\d+) games (\d+)", last)
    return int(m.group(1)) / 1e9, int(m.group(2))


def make_replays(build, work, soak_games):
    zifron = os.path.join(build, "zifron")
    version = subprocess.run([zifron, "--version"], capture_output=True, text=True).stdout.split()[-1]
    play = os.path.join(work, "play")
    shutil.copytree(os.path.join(build, "play"), play)
    replays = []
    soak = os.path.join(build, "tests", "test_soak")
    if os.path.exists(soak) and soak_games > 0:
        out = os.path.join(work, "soak")
        os.mkdir(out)
        env = dict(os.environ, SOAK_GAMES=str(soak_games), SOAK_REPLAYS=out)
        subprocess.run([soak], env=env, check=True, stdout=subprocess.DEVNULL)
        for name in sorted(os.listdir(out)):
            path = os.path.join(out, name)
            with open(path) as f:
                text = f.read()
            # The soak names its recordings "soak"; the program is this one.
            with open(path, "w") as f:
                f.write(text.replace("\nprogram soak\n", f"\nprogram {version}\n", 1))
            replays.append(("soak", path))
    for name, lo, hi, seed in PACED:
        path = os.path.join(work, name + ".zifron-replay")
        subprocess.run([sys.executable, os.path.join(HERE, "paced_game.py"), zifron, play, path, "--seed", str(seed),
                        "--pause-ms", str(lo), str(hi)], check=True)
        replays.append((name, path))
    return play, replays


def verify(zifron, play, replay, core):
    start = time.perf_counter()
    r = subprocess.run(["taskset", "-c", str(core), zifron, "--verify", replay], cwd=play, capture_output=True,
                       text=True)
    wall = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit(f"verify_bench: {zifron} --verify {replay}: {r.stdout.strip()}")
    return wall


def span(values):
    return f"{min(values):7.1f}-{max(values):7.1f} (median {statistics.median(values):7.1f})"


def speeds(builds, play, replays, rounds, core):
    print(f"--verify, one core (cpu {core}), {rounds} rounds: machine time / wall time")
    for kind, path in replays:
        seconds, games = machine_seconds(path)
        walls = {label: [] for label, _ in builds}
        for _ in range(rounds):
            for label, zifron in builds:
                walls[label].append(verify(zifron, play, path, core))
        for label, _ in builds:
            w = walls[label]
            times = [seconds / x for x in w]
            print(f"  {label:8} {kind:12} {os.path.basename(path):28} {seconds:6.0f} s machine, {games} game(s): "
                  f"{1000 * min(w):6.1f}-{1000 * max(w):6.1f} ms, {span(times)} x real time")


def load(zifron, play, replays, seconds, cores):
    done = [0, 0]
    machine = [0.0, 0.0]
    stop = time.perf_counter() + seconds

    def worker(i):
        k = 0
        while time.perf_counter() < stop:
            path = replays[k % len(replays)][1]
            verify(zifron, play, path, cores[i])
            done[i] += 1
            machine[i] += machine_seconds(path)[0]
            k += 1

    start = time.perf_counter()
    threads = [threading.Thread(target=worker, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wall = time.perf_counter() - start
    total = sum(done)
    print(f"load, two verifiers on cpus {cores[0]},{cores[1]}, paced games in turn for {wall:.1f} s: "
          f"{total} verifications, {total / wall:.1f} a second "
          f"({sum(machine) / 60 / wall:.0f} minutes of play a second)")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build")
    p.add_argument("--baseline", help="another build directory, timed in alternate rounds")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--soak-games", type=int, default=8)
    p.add_argument("--load-seconds", type=float, default=10)
    p.add_argument("--cores", default="")
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    args.baseline = args.baseline and os.path.abspath(args.baseline)
    cores = [int(c) for c in args.cores.split(",")] if args.cores else [os.cpu_count() - 1, os.cpu_count() - 2]
    work = tempfile.mkdtemp(prefix="zifron-verify-bench-")
    try:
        play, replays = make_replays(args.build, work, args.soak_games)
        builds = [("build", os.path.join(args.build, "zifron"))]
        if args.baseline:
            builds.append(("baseline", os.path.join(args.baseline, "zifron")))
        speeds(builds, play, replays, args.rounds, cores[0])
        paced = [r for r in replays if r[0].startswith("paced")]
        for label, zifron in builds:
            print(f"{label}: ", end="")
            load(zifron, play, paced, args.load_seconds, cores)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

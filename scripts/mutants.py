#!/usr/bin/env python3
"""Changes source files one line at a time and reports which changes the tests catch.

    python3 scripts/mutants.py [--count 80] [--seed 28] [--jobs 3] FILE...

Each mutant is one standard change to one line (a comparison flipped, && for ||, an integer
literal one up or down, true for false, a ! dropped, a statement line deleted). A sample of
--count of them, drawn with --seed, is built and tested one at a time in copies of the
worktree and its configured build (--build), each copy seen at the worktree's own path in a
mount namespace of its own (unshare -m, as root), so the build's absolute paths hold. A mutant
is caught when a test fails or times out, missed when they all pass, and unbuilt when it does
not compile. --list prints the sample without running it; --only runs the mutants of those
numbers, --at every mutant of given lines and --change one of your own. Each worker builds with -j1 and runs ctest with -j2.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
BOARD_TESTS = r"^(Board|GameMaker|DailyBoard|Both/Store|Stores/|Fuzz/Replay\.KeptInputsAreHandled/board)"
BOARD_TARGETS = "zifron-board test_board test_fuzz"

SWAPS = [(" < ", " <= "), (" <= ", " < "), (" > ", " >= "), (" >= ", " > "), (" == ", " != "), (" != ", " == "),
         (" && ", " || "), (" || ", " && "), ("true", "false"), ("false", "true")]
DECLARATION = re.compile(r"^(?:(?:const|static|constexpr|inline)\s+)*[\w:]+(?:<.*>)?[\s*&]+\w+\s*(?:=|\{|\(|;|\[)")
STATEMENT = re.compile(r"^(?:return\b|continue;|break;|throw\b|if \(.*\) (?:return|continue|break|throw)\b|\w[\w:.>-]*(?:\(|\s*[-+*/|&]?=\s|\+\+|--))")


def masked(line):
    """The line with string and character literals and a trailing comment blanked, so sites are code only."""
    out, i, quote = [], 0, None
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\":
                out.append("__")
                i += 2
                continue
            out.append(c if c == quote else "_")
            if c == quote:
                quote = None
        elif line.startswith("//", i):
            out.append(" " * (len(line) - i))
            break
        elif c in "\"'" and not (c == "'" and i > 0 and line[i - 1].isdigit()):
            quote = c
            out.append(c)
        else:
            out.append(c)
        i += 1
    return "".join(out)[: len(line)].ljust(len(line))


def mutants_of(path):
    lines = path.read_text().split("\n")
    found = []
    previous = ""
    in_comment = False
    for number, line in enumerate(lines, 1):
        code = line.strip()
        if in_comment:
            in_comment = "*/" not in code
            continue
        if code.startswith("/*"):
            in_comment = "*/" not in code
            continue
        if not code or code.startswith("//") or code.startswith("#") or "static_assert" in code:
            continue
        plain = masked(line)
        for before, after in SWAPS:
            for m in re.finditer(re.escape(before) if before[0] == " " else r"\b" + before + r"\b", plain):
                found.append((number, m.start(), before, after))
        for m in re.finditer(r"(?<![\w.'])(\d[\d']*)(?![\w.'])", plain):
            value = int(m.group(1).replace("'", ""))
            for changed in (value + 1, value - 1):
                if changed >= 0:
                    found.append((number, m.start(), m.group(1), str(changed)))
        for m in re.finditer(r"(?<=[(\s])!(?=[\w(])", plain):
            found.append((number, m.start(), "!", ""))
        complete = code.endswith(";") and code.count("(") == code.count(")") and "{" not in code
        if (complete and previous.endswith(("{", ";", "}")) and STATEMENT.match(code) and not DECLARATION.match(code)):
            found.append((number, -1, line, ""))
        previous = masked(code).rstrip()
        if previous:
            previous = previous.split("//")[0].rstrip() or previous
    return [(path, *m) for m in found]


def apply(text, mutant):
    _, number, column, before, after = mutant
    lines = text.split("\n")
    line = lines[number - 1]
    if column < 0:
        del lines[number - 1]
    else:
        assert line[column : column + len(before)] == before, (line, before)
        lines[number - 1] = line[:column] + after + line[column + len(before) :]
    return "\n".join(lines)


def describe(mutant):
    path, number, column, before, after = mutant
    where = f"{path.relative_to(TOP)}:{number}"
    if column < 0:
        return f"{where} delete: {before.strip()}"
    return f"{where} '{before.strip()}' -> '{after.strip()}'"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("files", nargs="+", type=Path)
    parser.add_argument("--build", default="build", help="a configured, built build directory in the worktree")
    parser.add_argument("--count", type=int, default=66)
    parser.add_argument("--seed", type=int, default=28)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--tests", default=BOARD_TESTS, help="ctest -R of the tests that cover the files")
    parser.add_argument("--targets", default=BOARD_TARGETS, help="what to rebuild for a mutant")
    parser.add_argument("--timeout", type=int, default=120, help="seconds per test")
    parser.add_argument("--work", default="/tmp/zifron-mutants")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--only", default="", help="comma-separated numbers from the sample")
    parser.add_argument("--at", default="", help="every mutant of these FILE:LINE (comma-separated), not a sample")
    parser.add_argument("--change", action="append", default=[], help="a mutant of your own, FILE:LINE:OLD=>NEW")
    args = parser.parse_args()

    everything = []
    for f in args.files:
        everything += mutants_of(f.resolve())
    rng = random.Random(args.seed)
    sample = rng.sample(everything, min(args.count, len(everything)))
    sample.sort(key=lambda m: (str(m[0]), m[1], m[2]))
    chosen = list(enumerate(sample, 1))
    if args.only:
        wanted = {int(n) for n in args.only.split(",")}
        chosen = [(n, m) for n, m in chosen if n in wanted]
    elif args.at or args.change:
        chosen = []
    asked = []
    if args.at:
        lines = {(Path(at.rsplit(":", 1)[0]).resolve(), int(at.rsplit(":", 1)[1])) for at in args.at.split(",")}
        asked += [m for m in everything if (m[0], m[1]) in lines]
    for change in args.change:
        where, _, edit = change.partition("=>")
        path, number, old = where.split(":", 2)
        path = Path(path).resolve()
        column = path.read_text().split("\n")[int(number) - 1].find(old)
        if column < 0:
            parser.error(f"no {old!r} on line {number} of {path}")
        asked.append((path, int(number), column, old, edit))
    chosen += [(f"x{k}", m) for k, m in enumerate(asked, 1)]
    print(f"{len(everything)} possible mutants, {len(sample)} drawn with seed {args.seed}, running {len(chosen)}",
          flush=True)
    if args.list:
        for n, m in chosen:
            print(f"{n:>3} {describe(m)}")
        return 0

    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    jobs = max(1, min(args.jobs, len(chosen)))
    copies = []
    for k in range(jobs):
        copy = work / f"w{k}"
        copy.mkdir(parents=True)
        subprocess.run(["cp", "-a", f"{TOP}/.", str(copy)], check=True)
        copies.append(copy)
    free = list(copies)

    def run(item):
        n, mutant = item
        copy = free.pop()
        try:
            source = copy / mutant[0].relative_to(TOP)
            original = source.read_text()
            source.write_text(apply(original, mutant))
            script = (f"mount --make-rprivate / && mount --bind {copy} {TOP} && cd {TOP} && "
                      f"cmake --build {args.build} -j1 --target {args.targets} >{copy}/build.log 2>&1 || exit 90; "
                      f"ctest --test-dir {args.build} -j2 --timeout {args.timeout} --stop-on-failure "
                      f"-R '{args.tests}' >{copy}/test.log 2>&1")
            began = time.monotonic()
            code = subprocess.run(["unshare", "-m", "sh", "-c", script]).returncode
            seconds = time.monotonic() - began
            source.write_text(original)
            if code == 90:
                verdict, why = "unbuilt", ""
            elif code == 0:
                verdict, why = "MISSED", ""
            else:
                verdict = "caught"
                log = (copy / "test.log").read_text(errors="replace")
                first = re.search(r"Test +#\d+: (\S+).*?\*\*\*(Failed|Timeout|Exception)", log)
                why = f"{first.group(1)} ({first.group(2)})" if first else ""
            print(f"{n:>3} {verdict:7} {seconds:5.0f}s {describe(mutant)}  {why}", flush=True)
            return verdict, n, mutant
        finally:
            free.append(copy)

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(run, chosen))
    caught = [r for r in results if r[0] == "caught"]
    missed = [r for r in results if r[0] == "MISSED"]
    unbuilt = [r for r in results if r[0] == "unbuilt"]
    print(f"\ncaught {len(caught)} of {len(caught) + len(missed)} that built ({len(unbuilt)} did not build)")
    for _, n, m in missed:
        print(f"  missed {n:>3} {describe(m)}")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

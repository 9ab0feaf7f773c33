#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Measures, in one run on one machine, what keltra's safety costs: its peak resident memory
while it reads a capture file of 1 GiB, and the time its list file takes to reach the disk.
It only reports: it never fails because a goal is missed.

    bench/reliability_bench.py [--build DIR] [--dir DIR] [--gib N] [--runs N] [--marks-mib N]
                               [--before DIR] [--parts memory,sync,marks]

Needs the build's keltra and RP.COM (cmake --build build), and strace for the sync times.

What is measured, each case in a fresh temporary directory (under --dir):
  capture memory  keltra's own high-water mark of resident memory (VmHWM in /proc) after it
                  has read a capture of N GiB back, for one line of N GiB, for N GiB of short
                  lines (9 bytes each), and for the bundled RP.COM's one line. The goal: below
                  4 MiB for any capture size.
  sync cost       the time keltra's fdatasync and fsync calls take in a run of 999 entries
                  with the bundled RP.COM (strace -T), against the run's own time without
                  strace: a few syncs a run, not one an entry.
  trailing marks  a run of 999 entries into a list file that ends in N MiB of end-of-file
                  marks (bytes 26), against one into an empty list: the place to append is
                  looked for once a run, so the marks cost once, not once an entry. With
                  --before, another build's keltra is timed the same way beside it.
"""

import argparse
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
GIB = 1 << 30

# Generators: the first run writes the capture, the second waits until the bench has read
# keltra's memory and lets it go on. $1 is the bench's directory for the two signal files.
CAPTURES = {
    "one line of {n} GiB": "head -c {size} /dev/zero | tr '\\000' a; printf '\\r\\n'",
    "{n} GiB of 9-byte lines": "yes abcdefgh | head -c {size}",
    "the bundled RP.COM's line": "exec {rp}",
}
SECOND_RUN = 'touch "{marks}/read"; while [ ! -e "{marks}/go" ]; do sleep 0.01; done; exec {rp}'


def peak_after_first_capture(build: Path, scratch: Path, capture: str) -> int:
    """keltra's VmHWM in KiB once it has read the first capture and runs the second."""
    directory = Path(tempfile.mkdtemp(dir=scratch))
    marks = directory / "marks"
    marks.mkdir()
    work = directory / "work"
    work.mkdir()
    gen = directory / "gen"
    gen.mkdir()
    script = (f'#!/bin/sh\nif [ ! -e "{marks}/first" ]; then touch "{marks}/first"; {capture}\n'
              f'else {SECOND_RUN.format(marks=marks, rp=build / "RP.COM")}; fi\n')
    (gen / "RP.COM").write_text(script)
    (gen / "RP.COM").chmod(0o755)
    process = subprocess.Popen([str(build / "keltra")], cwd=work, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL,
                               env={"PATH": f"{gen}:/usr/bin:/bin"})
    process.stdin.write(b"2\n")
    process.stdin.close()
    while not (marks / "read").exists():
        if process.poll() is not None:
            raise RuntimeError("keltra ended before its second entry")
        time.sleep(0.01)
    with open(f"/proc/{process.pid}/status") as status:
        peak = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
    (marks / "go").touch()
    if process.wait(timeout=600) != 0:
        raise RuntimeError("keltra failed")
    shutil.rmtree(directory)
    return peak


def timed_run(build: Path, scratch: Path, argv_prefix=(), list_file=b"", keltra=None):
    """One run of 999 entries with the bundled RP.COM into a list file that holds
    `list_file` (of `keltra`, else the build's): seconds, and strace's log if traced."""
    directory = Path(tempfile.mkdtemp(dir=scratch))
    if list_file:
        (directory / "PWord.dbf").write_bytes(list_file)
    log = directory / "calls"
    argv = list(argv_prefix) + [str(keltra or build / "keltra")]
    if argv_prefix:
        argv[1:1] = ["-o", str(log)]
    start = time.perf_counter()
    subprocess.run(argv, cwd=directory, input=b"999\n", stdout=subprocess.DEVNULL, check=True,
                   env={"PATH": f"{build}:/usr/bin:/bin"})
    seconds = time.perf_counter() - start
    calls = log.read_text() if log.exists() else ""
    shutil.rmtree(directory)
    return seconds, calls


SYNC_CALL = re.compile(r"^\d+\s+(fdatasync|fsync)\(.*<([0-9.]+)>$", re.MULTILINE)


def trailing_marks(args, build: Path, scratch: Path):
    marks = b"\x1a" * (args.marks_mib << 20)
    builds = [("this build", build)]
    if args.before:
        builds.append(("--before", args.before.resolve()))
    print(f"trailing marks: a run of 999 entries, median of {args.runs} runs")
    for label, keltra_build in builds:
        keltra = keltra_build / "keltra"
        empty = statistics.median(timed_run(build, scratch, keltra=keltra)[0]
                                  for _ in range(args.runs))
        marked = statistics.median(timed_run(build, scratch, list_file=marks, keltra=keltra)[0]
                                   for _ in range(args.runs))
        print(f"  {label:<12} empty list {empty:6.3f} s   {args.marks_mib} MiB of marks "
              f"{marked:6.3f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    parser.add_argument("--dir", type=Path, default=Path(tempfile.gettempdir()))
    parser.add_argument("--gib", type=int, default=1)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--marks-mib", type=int, default=10)
    parser.add_argument("--before", type=Path, help="another build to time beside this one")
    parser.add_argument("--parts", default="memory,sync,marks")
    args = parser.parse_args()
    parts = args.parts.split(",")
    build = args.build.resolve()
    scratch = Path(tempfile.mkdtemp(prefix="keltra-reliability-", dir=args.dir))
    try:
        if "memory" in parts:
            print("capture memory: keltra's peak resident memory after reading the capture back")
        for name, command in CAPTURES.items() if "memory" in parts else ():
            capture = command.format(size=args.gib * GIB, rp=build / "RP.COM")
            peak = peak_after_first_capture(build, scratch, capture)
            label = name.format(n=args.gib)
            print(f"  {label:<28} {peak:6d} KiB   {peak / 4096:.2f} of the 4 MiB goal")

        if "marks" in parts:
            trailing_marks(args, build, scratch)
        if "sync" not in parts:
            return 0
        if shutil.which("strace") is None:
            print("sync cost: strace is not installed here")
            return 0
        plain = statistics.median(timed_run(build, scratch)[0] for _ in range(args.runs))
        sync_times = []
        sync_counts = []
        for _ in range(args.runs):
            _, calls = timed_run(build, scratch,
                                 ["strace", "-f", "-qq", "-T", "-e", "trace=fdatasync,fsync"])
            found = [float(seconds) for _, seconds in SYNC_CALL.findall(calls)]
            sync_counts.append(len(found))
            sync_times.append(sum(found))
        sync = statistics.median(sync_times)
        print(f"sync cost: a run of 999 entries, {args.runs} runs each, files in {args.dir}")
        print(f"  syncs a run                  {min(sync_counts)} to {max(sync_counts)}")
        print(f"  their time a run (median)    {sync * 1000:.2f} ms")
        print(f"  the run's time (median)      {plain:.3f} s")
        print(f"  syncs / run                  {sync / plain * 100:.2f} %")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Checks that keltra's wait for the interpreter sleeps and is woken by the child's end, also
where that is not the easy case; exits 1 when either check fails, naming it:

    bench/child_wait_check.py [--build DIR] [--runs N]

  SIGCHLD blocked   keltra started with SIGCHLD blocked (a parent may leave it so) makes 300
                    entries in at most 1.5 times what it takes when started plainly, the runs
                    taking turns (the child's end must still wake the wait, not its 10 ms
                    bound: every entry would wait out the bound otherwise);
  without ppoll     keltra with ppoll refused (tests/refuse_calls.cc, built with the tests)
                    spends at most a tenth of the time it waits for a generator that sleeps
                    on the processor, its own and its children's (a wait that does not sleep
                    spins for all of it).

Timed runs on a loaded machine are noisy, hence the wide margins: the faults they catch cost
five times the time, and the whole of it.
"""

import argparse
import os
import resource
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def environment(generator_dir):
    env = dict(os.environ, PATH=f"{generator_dir}:/usr/bin:/bin")
    env.pop("COMSPEC", None)
    return env


def timed_run(command, entries, generator_dir, preexec_fn=None):
    """Seconds of wall time and of processor time (keltra's and its children's) of one run
    of `entries` in a fresh directory."""
    with tempfile.TemporaryDirectory() as directory:
        started = time.monotonic()
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, cwd=directory,
                                   env=environment(generator_dir), preexec_fn=preexec_fn)
        process.stdin.write(b"%d\n" % entries)
        process.stdin.close()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = status
        wall = time.monotonic() - started
        errors = process.stderr.read()
        process.stderr.close()
        if status != 0:
            sys.exit(f"child_wait_check: keltra ended with status {status:#x}: {errors!r}")
        return wall, usage.ru_utime + usage.ru_stime


def block_sigchld():
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGCHLD})


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    parser.add_argument("--runs", type=int, default=3, help="runs of every case")
    arguments = parser.parse_args()
    arguments.build = arguments.build.resolve()
    keltra = arguments.build / "keltra"
    refuse_calls = arguments.build / "refuse_calls"
    for program in (keltra, arguments.build / "RP.COM", refuse_calls):
        if not program.exists():
            sys.exit(f"child_wait_check: {program} is missing: build with the tests first")
    failed = []

    # SIGCHLD blocked: 300 entries of the bundled generator, the two ways in turns.
    plain, blocked = [], []
    for _ in range(arguments.runs):
        plain.append(timed_run([str(keltra)], 300, arguments.build)[0])
        blocked.append(timed_run([str(keltra)], 300, arguments.build, block_sigchld)[0])
    ratio = statistics.median(blocked) / statistics.median(plain)
    print(f"SIGCHLD blocked: 300 entries {statistics.median(blocked):.2f} s against "
          f"{statistics.median(plain):.2f} s started plainly: {ratio:.2f} (at most 1.5)")
    if ratio > 1.5:
        failed.append("SIGCHLD blocked")

    # Without ppoll: 5 entries of a generator that sleeps 0.2 s.
    probe = subprocess.run([str(refuse_calls), "ppoll:ENOSYS", "--", "/bin/true"],
                           capture_output=True)
    if probe.returncode != 0:
        print("without ppoll: not checked: " + probe.stderr.decode(errors="replace").strip())
    else:
        with tempfile.TemporaryDirectory() as generator_dir:
            generator = Path(generator_dir) / "RP.COM"
            generator.write_text("#!/bin/sh\nsleep 0.2\nprintf 'pw\\r\\n'\n")
            generator.chmod(0o755)
            shares = []
            for _ in range(arguments.runs):
                wall, processor = timed_run(
                    [str(refuse_calls), "ppoll:ENOSYS", "--", str(keltra)], 5, generator_dir)
                shares.append(processor / wall)
            share = statistics.median(shares)
            print(f"without ppoll: processor time {share:.3f} of the run's (at most 0.1)")
            if share > 0.1:
                failed.append("without ppoll")
    if failed:
        sys.exit("child_wait_check: failed: " + ", ".join(failed))
    return 0


if __name__ == "__main__":
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    sys.exit(main())

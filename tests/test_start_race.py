# SPDX-License-Identifier: MIT
"""Runs that start together in one folder: each holds the capture file alone or is told that
another keltra is running there, also when another run removes the capture it had just made
or opened, and never with another reason."""

import shutil
import subprocess

import pytest

from conftest import KELTRA, RP, counting_generator, write_generator
from helpers import record, record_pattern, wait_until

ANOTHER_RUN = b"keltra: Permission denied: another keltra is running in this directory\n"
STARTS = 2000


@pytest.mark.test_all
def test_simultaneous_starts_each_hold_the_folder_or_are_told_of_another_run(workdir,
                                                                              tmp_path):
    # Every start at once from one shell, while a loop puts a fresh PWTemp.txt of the user's
    # in place over and over, as a run before would.
    errors = tmp_path / "errors"
    errors.mkdir()
    (tmp_path / "reply").write_bytes(b"1\n")
    script = f"""
while [ ! -e {tmp_path}/stop ]; do
  : > {tmp_path}/fresh; chmod 600 {tmp_path}/fresh; mv {tmp_path}/fresh PWTemp.txt
done &
replacer=$!
i=0; pids=
while [ $i -lt {STARTS} ]; do
  {KELTRA} < {tmp_path}/reply > /dev/null 2> {errors}/$i & pids="$pids $!"; i=$((i + 1))
done
for pid in $pids; do wait $pid; done
touch {tmp_path}/stop; wait $replacer
"""
    env = {"PATH": f"{RP.parent}:/usr/bin:/bin", "ASAN_OPTIONS": "detect_leaks=0"}
    subprocess.run(["/bin/sh", "-c", script], cwd=workdir, env=env, check=True, timeout=600)
    told = [path.read_bytes() for path in errors.iterdir()]
    assert len(told) == STARTS
    # Someone else replacing the capture over and over may be told so; nothing else.
    replaced = b"keltra: Path/File access error: PWTemp.txt keeps being replaced while it is " \
               b"opened\n"
    assert {text for text in told} <= {b"", ANOTHER_RUN, replaced}
    made = told.count(b"")
    assert made >= 1
    assert len(record_pattern().findall((workdir / "PWord.dbf").read_bytes())) == made


def test_a_run_whose_capture_another_run_replaced_before_its_lock_is_told_of_that_run(
        workdir, tmp_path):
    """The first run opens the capture and waits before it locks it (its first flock held
    back by strace); meanwhile the second takes the folder and puts its own capture in place.
    The first then holds the lock of a file no longer at the name, and must not go on."""
    if shutil.which("strace") is None:
        pytest.skip("needs strace to hold a run back before its lock")
    env = {"PATH": f"{counting_generator(tmp_path / 'first')}:/usr/bin:/bin",
           "ASAN_OPTIONS": "detect_leaks=0"}
    probe = subprocess.run(["strace", "-o", "/dev/null", "-e", "trace=none", "/bin/true"],
                           capture_output=True)
    if probe.returncode != 0:
        pytest.skip("strace cannot trace here: " + probe.stderr.decode(errors="replace"))
    first = subprocess.Popen(
        ["strace", "-o", "/dev/null", "-e", "trace=flock",
         "-e", "inject=flock:delay_enter=5000000:when=1", str(KELTRA)],
        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=workdir,
        env=env)
    second = None
    try:
        first.stdin.write(b"1\n")
        first.stdin.close()
        wait_until((workdir / "PWTemp.txt").exists, "the first run never opened its capture",
                   process=first)
        started, go = tmp_path / "started", tmp_path / "go"
        waiting = write_generator(tmp_path / "second",
                                  f"touch {started}; while [ ! -e {go} ]; do sleep 0.01; done\n"
                                  "echo second\n")
        second = subprocess.Popen([str(KELTRA)], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  cwd=workdir, env=dict(env, PATH=f"{waiting}:/usr/bin:/bin"))
        second.stdin.write(b"1\n")
        second.stdin.close()
        wait_until(started.exists, "the second run never took the folder", process=second)
        assert first.poll() is None, "the first run's lock was not held back"
        first.wait(timeout=60)
        assert (first.returncode, first.stderr.read()) == (1, ANOTHER_RUN)
        go.touch()
        second.wait(timeout=60)
        assert (second.returncode, second.stderr.read()) == (0, b"")
        assert (workdir / "PWord.dbf").read_bytes() == record(1, b"second")
    finally:
        for run in (first, second):
            if run is not None and run.poll() is None:
                run.kill()
                run.wait()

# SPDX-License-Identifier: MIT
"""Sizes and times past 32 bits, on every machine keltra is built for: a list file beyond
4 GiB, a list whose time of change is after 2038, and a machine up for longer than 24 days
(whose clock of waits has passed 2^31 milliseconds). Each runs the real binary."""

import os
import shutil
import signal
import subprocess

import pytest

from conftest import KELTRA, printf_generator, run_keltra
from helpers import read_until, record, wait_until

BEYOND_4_GIB = (4 << 30) + 3
NEW = record(1, b"xyz") + record(2, b"xyz")


def sparse_list(path, size, ending):
    """A list file of `size` bytes of holes (it takes no room) and then `ending`; skips the
    test where the file system cannot hold a file that long."""
    try:
        with open(path, "wb") as made:
            made.truncate(size)
            made.seek(size)
            made.write(ending)
    except OSError as refused:
        pytest.skip(f"the file system here cannot hold a file of {size} bytes: {refused}")


# (what the list ends with after its holes, what that end is once a run of two entries has
# appended): the record goes at the end, or over the end-of-file mark there.
ENDINGS = {
    "a record": (record(1, b"old"), record(1, b"old") + NEW),
    "an end-of-file mark": (record(1, b"old") + b"\x1a", record(1, b"old") + NEW),
}


@pytest.mark.file_size_limit(None)  # sparse: the holes take no room
@pytest.mark.parametrize("ending", ENDINGS)
def test_a_list_beyond_4_gib_gets_the_records_at_its_end(workdir, tmp_path, ending):
    found, left = ENDINGS[ending]
    list_file = workdir / "PWord.dbf"
    sparse_list(list_file, BEYOND_4_GIB, found)
    run = run_keltra(workdir, b"2\n", printf_generator(tmp_path / "gen", b"xyz\r\n"))
    assert run.status == 0, run.stderr
    assert list_file.stat().st_size == BEYOND_4_GIB + len(left)
    with open(list_file, "rb") as written:
        written.seek(BEYOND_4_GIB - 1)
        assert written.read() == b"\0" + left


# 2040-01-01, past the last second a signed 32-bit count of seconds holds (2038-01-19).
AFTER_2038 = "20400101000000"


@pytest.fixture
def list_changed_after_2038(tmp_path):
    """A folder holding a list file whose time of change is after 2038: a small ext4 image,
    the time set in it with debugfs, mounted for the test (a file's time of change can be set
    no other way); skipped where that cannot be done."""
    if os.geteuid() != 0:
        pytest.skip("needs root to mount a file system image")
    for tool in ("mkfs.ext4", "debugfs"):
        if shutil.which(tool) is None:
            pytest.skip(f"{tool} (e2fsprogs) is not installed")
    image = tmp_path / "late.img"
    listed = tmp_path / "PWord.dbf"
    listed.write_bytes(record(1, b"old"))
    commands = tmp_path / "debugfs.commands"
    commands.write_text(f"write {listed} PWord.dbf\nsif PWord.dbf ctime {AFTER_2038}\n"
                        "sif PWord.dbf mode 0100600\n")
    # 256-byte inodes hold times past 2038; small file systems get 128-byte ones by default.
    subprocess.run(["mkfs.ext4", "-q", "-I", "256", "-O", "^has_journal", str(image), "1M"],
                   check=True, capture_output=True)
    subprocess.run(["debugfs", "-w", "-f", str(commands), str(image)], check=True,
                   capture_output=True)
    mount_point = tmp_path / "late"
    mount_point.mkdir()
    mounted = subprocess.run(["mount", "-o", "loop", str(image), str(mount_point)],
                             capture_output=True)
    if mounted.returncode != 0:
        pytest.skip("cannot mount a file system image here: "
                    + mounted.stderr.decode(errors="replace"))
    try:
        if os.stat(mount_point / "PWord.dbf").st_ctime < 2 ** 31:
            pytest.skip("the file system here keeps no time of change after 2038")
        yield mount_point
    finally:
        subprocess.run(["umount", "--lazy", str(mount_point)], check=False)


def test_a_list_changed_after_2038_gets_the_records(list_changed_after_2038, tmp_path):
    workdir = list_changed_after_2038
    run = run_keltra(workdir, b"2\n", printf_generator(tmp_path / "gen", b"xyz\r\n"))
    assert run.status == 0, run.stderr
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"old") + NEW


# How long the machine has been up, as the clock of waits shows it to keltra (a time
# namespace of its own): past 2^31 milliseconds (24.9 days), where a count of 32 bits has
# turned negative.
UP_25_DAYS = 25 * 86400


def up_for(seconds):
    """The command that starts keltra on a clock of waits that has run for `seconds`; skips
    the test where no time namespace can be made."""
    command = ["unshare", "--time", f"--monotonic={seconds}"]
    probe = subprocess.run(command + ["true"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("cannot make a time namespace here: " + probe.stderr.decode(errors="replace"))
    return command + [str(KELTRA)]


def test_after_a_long_uptime_a_generator_that_ignores_the_signal_is_still_killed(workdir,
                                                                                tmp_path):
    # The interpreter ignores the ending signal keltra passes on: only the grace's deadline,
    # reckoned on that clock, ends it (by SIGKILL), and then keltra ends by the signal.
    started = tmp_path / "started"
    stubborn = tmp_path / "interpreter"
    stubborn.write_text(f"#!/bin/sh\ntrap '' TERM\n: > {started}\nexec sleep 60\n")
    stubborn.chmod(0o755)
    env = dict(os.environ, COMSPEC=str(stubborn))
    (workdir / "PWord.dbf").write_bytes(record(1, b"old"))
    keltra = subprocess.Popen(up_for(UP_25_DAYS), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=workdir,
                              env=env)
    try:
        read_until(keltra.stdout.fileno(), b"? ", timeout=30)
        keltra.stdin.write(b"1\n")
        keltra.stdin.flush()
        wait_until(started.exists, "the interpreter never ran", timeout=30, process=keltra)
        keltra.send_signal(signal.SIGTERM)
        # The grace is 2 s; the interpreter alone would take 60.
        assert keltra.wait(timeout=30) == -signal.SIGTERM
    finally:
        if keltra.poll() is None:
            keltra.kill()
            keltra.wait()
        for stream in (keltra.stdin, keltra.stdout, keltra.stderr):
            stream.close()
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"old")

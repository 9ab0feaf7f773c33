# SPDX-License-Identifier: MIT
"""A list on a FUSE file system (bindfs) beside busy processes, another process appending
lines to it while keltra runs: such a file system may tell a size its reads do not show yet,
and keltra's record goes where the system appends, so no line of the other process's is
written over."""

import os
import re
import shutil
import subprocess
import sys
import threading
import time

import pytest

from conftest import KELTRA
from helpers import record_pattern, wait_until

BUSY_PROCESSES = 12
ENTRIES = 999
APPENDED = re.compile(rb"appended line (\d{7})\r\n")
RECORDED = record_pattern()


@pytest.fixture
def fuse_folder(tmp_path):
    """A folder of tmp_path seen through bindfs, or a skip where FUSE cannot mount."""
    if shutil.which("bindfs") is None:
        pytest.skip("needs bindfs (Debian's bindfs) to mount a FUSE file system")
    if not os.path.exists("/dev/fuse"):
        pytest.skip("no /dev/fuse here: FUSE cannot mount")
    backing = tmp_path / "backing"
    mount_point = tmp_path / "fuse"
    backing.mkdir()
    mount_point.mkdir()
    mounted = subprocess.run(["bindfs", str(backing), str(mount_point)], capture_output=True)
    if mounted.returncode != 0:
        pytest.skip("bindfs cannot mount here: " + mounted.stderr.decode(errors="replace"))
    try:
        yield mount_point
    finally:
        if subprocess.run(["fusermount", "-u", str(mount_point)],
                          capture_output=True).returncode != 0:
            subprocess.run(["umount", "--lazy", str(mount_point)], capture_output=True)


@pytest.mark.test_all
def test_an_appender_on_a_fuse_file_system_under_load_loses_no_line(fuse_folder):
    list_file = fuse_folder / "PWord.dbf"
    list_file.write_bytes(b"")
    stop = threading.Event()
    appended = 0

    def append_lines():
        nonlocal appended
        fd = os.open(list_file, os.O_WRONLY | os.O_APPEND)
        try:
            while not stop.is_set():
                os.write(fd, b"appended line %07d\r\n" % appended)
                appended += 1
                time.sleep(0.0005)
        finally:
            os.close(fd)

    busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
            for _ in range(BUSY_PROCESSES)]
    appender = threading.Thread(target=append_lines)
    env = dict(os.environ, PATH=f"{KELTRA.parent}:/usr/bin:/bin", ASAN_OPTIONS="detect_leaks=0")
    env.pop("COMSPEC", None)
    keltra = None
    try:
        appender.start()
        wait_until(lambda: appended > 0, "the appender never wrote")
        keltra = subprocess.Popen([str(KELTRA)], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, cwd=fuse_folder, env=env)
        _, err = keltra.communicate(b"%d\n" % ENTRIES, timeout=600)
        assert (keltra.returncode, err) == (0, b"")
    finally:
        stop.set()
        appender.join()
        for process in busy + ([keltra] if keltra else []):
            if process.poll() is None:
                process.kill()
            process.wait()
    contents = list_file.read_bytes()
    assert [int(n) for n in APPENDED.findall(contents)] == list(range(appended)), \
        "every appended line, whole and in order"
    assert len(RECORDED.findall(contents)) == ENTRIES
    lines = re.findall(rb"[^\n]*\n|[^\n]+$", contents)
    # A line end keltra put first, after a line it found still being written, stands alone.
    left = [(index, line) for index, line in enumerate(lines)
            if not APPENDED.fullmatch(line) and not RECORDED.fullmatch(line)
            and not (line == b"\r\n" and RECORDED.fullmatch(lines[index + 1]))]
    assert left == [], "nothing else, nothing mangled"

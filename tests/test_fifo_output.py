# SPDX-License-Identifier: MIT
"""Standard output a named FIFO whose reader has stopped reading: a FIFO refuses the write
that never blocks (RWF_NOWAIT), and keltra writes in whatever room it has all the same, the
records of what it showed on the list, and the break or an ending signal cuts the wait for
room short."""

import fcntl
import os
import re
import signal
import subprocess

import pytest

from conftest import RP, KELTRA
from helpers import queued, record_pattern, wait_until
from test_ending_signals import ENDS_WITHIN, ended_within, waits_for_room

ROOM = 4096  # the FIFO's size: one page


@pytest.mark.parametrize("ending", ["SIGINT", "SIGTERM"])
def test_a_stalled_named_fifo_is_filled_and_the_wait_for_room_is_cut_short(
        workdir, tmp_path, ending):
    fifo = tmp_path / "output"
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    writer = os.open(fifo, os.O_WRONLY)
    fcntl.fcntl(reader, fcntl.F_SETPIPE_SZ, ROOM)
    env = dict(os.environ, PATH=f"{RP.parent}:/usr/bin:/bin", ASAN_OPTIONS="detect_leaks=0")
    env.pop("COMSPEC", None)
    process = subprocess.Popen([str(KELTRA)], stdin=subprocess.PIPE, stdout=writer,
                               stderr=subprocess.PIPE, cwd=workdir, env=env)
    os.close(writer)
    try:
        process.stdin.write(b"999\n")
        process.stdin.close()
        wait_until(lambda: queued(reader) == ROOM and waits_for_room(process.pid),
                   "keltra never filled the FIFO and waited for room", timeout=30,
                   process=process)
        process.send_signal(getattr(signal, ending))
        status = ended_within(process, ENDS_WITHIN)
        assert status == (0 if ending == "SIGINT" else -signal.SIGTERM)
        shown = os.read(reader, ROOM)
        written = [int(number) for number in re.findall(rb"Writing +(\d+) :", shown)]
        records = [int(found.group(1)) for found in
                   record_pattern().finditer((workdir / "PWord.dbf").read_bytes())]
        assert written and records == list(range(1, len(records) + 1))
        assert len(records) >= written[-1], "each entry shown is on the list"
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        process.stderr.close()
        os.close(reader)

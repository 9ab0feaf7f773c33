"""A reply piped in is shown in the transcript byte by byte as keltra takes it, so its rows
are the rows the screen would show."""

import fcntl
import os
import signal
import subprocess
import termios
import time

from conftest import KELTRA, counting_generator, run_keltra
from helpers import QUESTION, record


def test_a_long_piped_reply_wraps_at_column_80(workdir, tmp_path):
    # The question and "? " take 55 columns: 25 more fill the row.
    reply = "0" * 30 + "2"
    run = run_keltra(workdir, reply.encode() + b"\r\n", counting_generator(tmp_path))
    assert run.status == 0, run.stderr
    assert run.lines[6:9] == [QUESTION + reply[:25], reply[25:], "Creating New Password:"]
    assert run.list_file == record(1, b"pw1") + record(2, b"pw2")


def bytes_waiting(pipe) -> int:
    waiting = bytearray(4)
    fcntl.ioctl(pipe.fileno(), termios.FIONREAD, waiting)
    return int.from_bytes(waiting, "little")


def test_a_break_during_a_piped_reply_follows_what_was_taken(workdir, tmp_path):
    transcript = workdir / "transcript"
    environment = dict(os.environ)
    environment.pop("COMSPEC", None)
    environment["PATH"] = f"{counting_generator(tmp_path)}:{environment['PATH']}"
    with open(transcript, "wb") as out:
        keltra = subprocess.Popen([str(KELTRA)], stdin=subprocess.PIPE, stdout=out,
                                  stderr=subprocess.PIPE, cwd=workdir, env=environment)
    keltra.stdin.write(b"12")
    keltra.stdin.flush()
    deadline = time.monotonic() + 30
    while bytes_waiting(keltra.stdin) and time.monotonic() < deadline:
        time.sleep(0.01)
    time.sleep(0.2)  # keltra shows the bytes and waits for more
    keltra.send_signal(signal.SIGINT)
    status = keltra.wait(timeout=60)  # the pipe stays open: the break ends the run, not its end
    keltra.stdin.close()
    errors = keltra.stderr.read()
    keltra.stderr.close()
    assert status == 0, errors
    assert transcript.read_bytes().endswith(QUESTION.encode() + b"12*Break*")
    assert not (workdir / "PWord.dbf").exists()

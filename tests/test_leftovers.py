# SPDX-License-Identifier: MIT
"""Nothing of a run outlives keltra: whatever the interpreter started, also what it left
running in the background, has ended before keltra does, on every way a run ends, and
nothing writes into the capture file afterwards."""

import os
import signal
import subprocess
import time
import uuid

import pytest

from conftest import KELTRA, write_generator
from helpers import wait_until
from machine import skip_without

# An interpreter that starts the command line in a shell of its own and waits for it, so that
# the generator is a grandchild of keltra and a signal for the interpreter is not its own.
FORKING_INTERPRETER = '#!/bin/sh\n/bin/sh "$@"\nexit $?\n'


def processes_marked(mark):
    """The processes whose environment holds `mark` (the run's own variable)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if mark in environ.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def described(pids):
    lines = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                words = cmdline.read().split(b"\0")
                lines.append(f"{pid}: " + b" ".join(words).decode(errors="replace"))
        except OSError:
            lines.append(f"{pid}: gone")
    return lines


# What the generator does: "late" writes into the capture file from the background after
# the generator has ended; "yes" is the interpreter's last command, writes lines into the
# capture file without end and never ends by itself, not even on a failed write. It is a
# loop of the shell's, which writes a few MB a second where yes(1) writes gigabytes, so that
# the seconds keltra gives the interpreter to end do not fill the disk.
BACKGROUND_WRITER = "(sleep 1; echo late) &\n"
GENERATORS = {
    "password, then late": "printf 'pw1\\r\\n'\n" + BACKGROUND_WRITER,
    "nothing, then late": BACKGROUND_WRITER,
    "late, and waits": BACKGROUND_WRITER + "touch {started}\nsleep 30\n",
    "yes": "touch {started}\nexec /bin/sh -c 'trap \"\" XFSZ; while :; do echo x; done'\n",
}


# What a leftover may write into the capture file before keltra has ended it: far more
# than it writes before keltra ends it, less than the file-size limit of every test.
CAPTURE_BOUND = 64 << 20


def captured_too_much(capture):
    try:
        size = os.stat(capture).st_size
    except OSError:
        return None
    return f"the capture file grew to {size} bytes" if size > CAPTURE_BOUND else None


@pytest.mark.parametrize("generator, ending, status", [
    ("password, then late", "normal end", 0),
    ("nothing, then late", "trapped failure", 1),
    ("late, and waits", "break", 0),
    ("late, and waits", "SIGTERM", -signal.SIGTERM),
    ("yes", "break", 0),
    ("yes", "SIGTERM", -signal.SIGTERM),
])
def test_no_process_of_the_run_is_left_after_it_ends(workdir, tmp_path, generator, ending,
                                                      status):
    skip_without("subreaper")
    started = tmp_path / "started"
    generator_dir = write_generator(tmp_path / "gen",
                                    GENERATORS[generator].format(started=started))
    interpreter = tmp_path / "interpreter"
    interpreter.write_text(FORKING_INTERPRETER)
    interpreter.chmod(0o755)
    mark = f"KELTRA_TEST_RUN={uuid.uuid4().hex}"
    env = dict(os.environ, COMSPEC=str(interpreter),
               PATH=f"{generator_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}")
    env[mark.split("=")[0]] = mark.split("=")[1]
    # Standard output and error are files: what the run left behind may hold them open, and
    # keltra's end is its exit, not the end of its output.
    out_file, err_file = tmp_path / "out", tmp_path / "err"
    with open(out_file, "wb") as out, open(err_file, "wb") as err:
        keltra = subprocess.Popen([str(KELTRA)], stdin=subprocess.PIPE, stdout=out, stderr=err,
                                  cwd=workdir, env=env)
    try:
        keltra.stdin.write(b"1\n")
        keltra.stdin.flush()
        if ending in ("break", "SIGTERM"):
            wait_until(started.exists, "the generator never ran", process=keltra)
            keltra.send_signal(signal.SIGINT if ending == "break" else signal.SIGTERM)
        keltra.stdin.close()
        # A leftover that keeps writing into the capture file (yes) fails the test long before
        # it could fill the disk, and long before its file-size limit would end it.
        wait_until(lambda: keltra.poll() is not None, "keltra never ended",
                   gone_wrong=lambda: captured_too_much(workdir / "PWTemp.txt"))
        # keltra has ended: nothing it started may be there any more.
        left = processes_marked(mark.encode())
        assert left == [], described(left)
    finally:
        for pid in processes_marked(mark.encode()):
            os.kill(pid, signal.SIGKILL)
    assert keltra.returncode == status, (out_file.read_bytes()[-80:], err_file.read_bytes())
    capture = workdir / "PWTemp.txt"
    size = capture.stat().st_size if capture.exists() else 0
    time.sleep(1.5 if "late" in generator else 0.2)  # longer than the background writer waits
    after = capture.read_bytes() if capture.exists() else b""
    assert len(after) == size, after[:80]

# SPDX-License-Identifier: MIT
"""keltra started with standard input, output or error closed: none of its own pipes or files
ever takes their place. A closed standard input or output is a "Device I/O error" naming it;
what keltra would say on a closed standard error is lost, and the run goes on."""

import os
import subprocess

import pytest

from conftest import KELTRA, RP
from helpers import RECORD_LENGTH, record, record_pattern

# Far more than keltra needs to fail at once, far less than the wait that never ends.
AT_ONCE = 10


def run_with(workdir, redirection, reply=b""):
    """keltra run by the shell with `redirection` ("<&-"), the reply piped in."""
    env = dict(os.environ, PATH=f"{RP.parent}:/usr/bin:/bin", KELTRA=str(KELTRA))
    env.pop("COMSPEC", None)
    return subprocess.run(["/bin/sh", "-c", f'exec "$KELTRA" {redirection}'], input=reply,
                          capture_output=True, cwd=workdir, env=env, timeout=AT_ONCE)


def only_records(data: bytes) -> bool:
    return len(data) % RECORD_LENGTH == 0 and all(
        record_pattern().fullmatch(data[at:at + RECORD_LENGTH])
        for at in range(0, len(data), RECORD_LENGTH))


@pytest.mark.parametrize("redirection, named", [
    ("<&-", b"standard input"),
    (">&-", b"standard output"),
    ("<&- >&-", b"standard output"),  # the screen is written before the reply is read
])
def test_a_closed_standard_input_or_output_is_a_device_io_error_naming_it(workdir, redirection,
                                                                           named):
    run = run_with(workdir, redirection, b"3\n")
    assert run.returncode == 1
    assert run.stderr == b"keltra: Device I/O error: " + named + b": Bad file descriptor\n"
    for path in workdir.iterdir():  # nothing of the screen went into a file of keltra's
        assert only_records(path.read_bytes()), (path.name, path.read_bytes()[:80])


def test_a_closed_standard_input_fails_at_once_on_a_terminal_too(workdir):
    # The screen on a pseudo-terminal, the keyboard closed: the question is shown, and the
    # reply cannot be read.
    import pty
    master, slave = pty.openpty()
    env = dict(os.environ, PATH=f"{RP.parent}:/usr/bin:/bin", TERM="xterm", KELTRA=str(KELTRA))
    env.pop("COMSPEC", None)
    try:
        run = subprocess.run(["/bin/sh", "-c", 'exec "$KELTRA" <&- 2>"$0"', str(workdir.parent /
                                                                                "errors")],
                             stdout=slave, cwd=workdir, env=env, timeout=AT_ONCE)
    finally:
        os.close(slave)
        os.close(master)
    assert run.returncode == 1
    assert (workdir.parent / "errors").read_bytes() == (
        b"keltra: Device I/O error: standard input: Bad file descriptor\n")


def test_a_closed_standard_error_loses_only_what_is_said_there(workdir):
    run = run_with(workdir, "2>&-", b"3\n")
    assert run.returncode == 0
    assert len((workdir / "PWord.dbf").read_bytes()) == 3 * RECORD_LENGTH
    assert run.stdout.endswith(b"PWord.dbf Created.\r\nand placed in the current directory.\r\n")


def test_a_failure_with_standard_error_closed_still_fails_and_writes_its_reason_nowhere(workdir):
    (workdir / "PWord.dbf").write_bytes(record(1, b"old"))
    run = run_with(workdir, "2>&-", b"")  # no reply at all: "Input past end of file"
    assert run.returncode == 1
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"old")
    for path in workdir.iterdir():
        assert b"keltra:" not in path.read_bytes(), path.name

# SPDX-License-Identifier: MIT
"""keltra's arguments: --help and --version answer and end, anything else is refused with
status 2, and in every case nothing is touched: no file, no record, no screen."""

import os
import re
import subprocess

import pytest

from conftest import KELTRA, ROOT, counting_generator
from helpers import Session, record

HINT = b"Try 'keltra --help' for more information.\n"


def project_version() -> str:
    cmake = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(keltra VERSION ([0-9.]+)", cmake).group(1)


def run_with(arguments, workdir, reply=b"1\n"):
    """keltra run with `arguments` and `reply` piped in, as a script would run it."""
    return subprocess.run([str(KELTRA), *arguments], input=reply, capture_output=True,
                          cwd=workdir, timeout=60)


def test_help_tells_what_keltra_does_and_touches_nothing(workdir):
    for option in ("-h", "--help"):
        run = run_with([option], workdir)
        assert run.returncode == 0
        assert run.stderr == b""
        usage = run.stdout.decode()
        assert usage.startswith("Usage: keltra [-h | --help | -V | --version] [--]\n")
        for part in ("RP.COM", "PWord.dbf", "PWTemp.txt", "COMSPEC", "PATH", "man keltra"):
            assert part in usage
        assert usage.endswith("\nReport faults to: keltra-developers@example.org\n")
        assert "\x1b" not in usage and "\r" not in usage
        assert list(workdir.iterdir()) == []  # the piped "1" made no record


def test_version_is_the_projects(workdir):
    for option in ("-V", "--version"):
        run = run_with([option], workdir)
        assert (run.returncode, run.stdout, run.stderr) == (
            0, f"keltra {project_version()}\nCopyright (C) 2026 The keltra developers\n"
               "License MIT: <https://opensource.org/licenses/MIT>\n"
               "This is free software: you are free to change and redistribute it.\n"
               "There is NO WARRANTY, to the extent permitted by law.\n".encode(), b"")
        assert list(workdir.iterdir()) == []


@pytest.mark.parametrize("arguments, message", [
    (["-x"], b"keltra: unknown option '-x'\n"),
    (["--verbose"], b"keltra: unknown option '--verbose'\n"),
    (["20"], b"keltra: unexpected argument '20'\n"),
    (["--help", "--version"], b"keltra: unexpected argument '--version'\n"),
    (["--", "20"], b"keltra: unexpected argument '20'\n"),
    ([""], b"keltra: unexpected argument ''\n"),
])
def test_any_other_argument_is_refused_with_status_2(workdir, arguments, message):
    run = run_with(arguments, workdir)
    assert (run.returncode, run.stdout, run.stderr) == (2, b"", message + HINT)
    assert list(workdir.iterdir()) == []


@pytest.mark.parametrize("option, output, reason", [
    ("--help", "full", b"keltra: Disk full: standard output: No space left on device\n"),
    ("--version", "full", b"keltra: Disk full: standard output: No space left on device\n"),
    ("--version", "closed", b"keltra: Device I/O error: standard output: Bad file descriptor\n"),
])
def test_an_answer_that_cannot_be_written_is_a_failure_told_as_a_run_tells_it(
        workdir, option, output, reason):
    # As a run's failing output is told: the failure, "standard output" and the reason.
    with open("/dev/full", "wb") as full:
        run = subprocess.run([str(KELTRA), option], stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, timeout=60,
                             **({"stdout": full} if output == "full" else
                                {"preexec_fn": lambda: os.close(1)}))
    assert (run.returncode, run.stderr) == (1, reason)


@pytest.mark.parametrize("arguments", [[], ["--"]])
def test_without_arguments_keltra_runs_as_ever(workdir, tmp_path, arguments):
    # "--" ends the options, with none before it and no argument after it.
    environment = {"PATH": f"{counting_generator(tmp_path)}:/usr/bin:/bin"}
    run = subprocess.run([str(KELTRA), *arguments], input=b"1\n", capture_output=True,
                         cwd=workdir, env=environment, timeout=60)
    assert run.returncode == 0, run.stderr
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"pw1")


def test_on_a_terminal_a_refusal_leaves_the_screen_and_its_settings(workdir, tmp_path):
    session = Session(workdir, counting_generator(tmp_path),
                      "echo before; stty -g > before; keltra --bogus; echo status=$?;"
                      " stty -g > after")
    assert session.finish() == 0
    assert session.rows()[:4] == ["before", "keltra: unknown option '--bogus'",
                                  HINT.decode().strip(), "status=2"]
    assert b"\x1b" not in bytes(session.output)  # no clearing, no cursor hidden
    assert (workdir / "before").read_text() == (workdir / "after").read_text()

# SPDX-License-Identifier: MIT
"""The README's table "When keltra stops with a message": every row's message is brought
about on the built keltra by what the row says causes it, and is the line keltra writes on
standard error. A row without a case here, or a case without its row, fails too."""

import fcntl
import os
import re
import resource
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import KELTRA, ROOT, RP, mounted_tmpfs, printf_generator, write_generator
from helpers import another_user, need
from machine import skip_without

SANITIZED = b"__asan_init" in KELTRA.read_bytes()


def table_messages():
    """The messages of the README's table, in its order."""
    readme = (ROOT / "README.md").read_text()
    section = readme.split("## When keltra stops with a message\n", 1)[1].split("\n## ", 1)[0]
    rows = [line for line in section.splitlines() if line.startswith("| `")]
    return [re.match(r"\| `([^`]*)`", row).group(1) for row in rows]


def keltra(directory, reply=b"1\n", generator=None, env=None, arguments=(), program=KELTRA,
           **options):
    """Runs keltra in `directory`, a generator directory first on PATH, and returns the exit
    status and what it wrote on standard error."""
    environment = {"PATH": "/usr/bin:/bin"}
    if generator is not None:
        environment["PATH"] = f"{generator}:/usr/bin:/bin"
    environment.update(env or {})
    options.setdefault("stdout", subprocess.DEVNULL)
    if "stdin" not in options:
        options["input"] = reply
    run = subprocess.run([str(program), *arguments], stderr=subprocess.PIPE, cwd=directory,
                         env=environment, timeout=120, **options)
    return run.returncode, run.stderr.decode("latin-1")


def alone(tmp_path):
    """A copy of keltra in a directory without RP.COM beside it."""
    directory = tmp_path / "alone"
    directory.mkdir()
    shutil.copy2(KELTRA, directory / "keltra")
    return directory / "keltra"


def gen(tmp_path, data: bytes):
    return printf_generator(tmp_path / "gen", data)


def not_found(work, tmp_path):
    return keltra(work, program=alone(tmp_path))


def not_executable(work, tmp_path):
    generator = write_generator(tmp_path / "gen", "echo Abc12345\n")
    (generator / "RP.COM").chmod(0o644)
    return keltra(work, generator=generator, env={"COMSPEC": "/bin/bash"},
                  program=alone(tmp_path))


def wrote_nothing(work, tmp_path):
    return keltra(work, generator=write_generator(tmp_path / "gen", "exit 0\n"))


def wrote_nothing_and_failed(work, tmp_path):
    return keltra(work, generator=write_generator(tmp_path / "gen", "exit 1\n"))


def no_item(work, tmp_path):
    return keltra(work, generator=gen(tmp_path, b"\x1aAbc12345\r\n"))


def trailing_comma(work, tmp_path):
    return keltra(work, generator=gen(tmp_path, b"oo2Iehi,\n"))


def blanks_only(work, tmp_path):
    return keltra(work, generator=gen(tmp_path, b'"   "\r\n'))


def double_quote(work, tmp_path):
    return keltra(work, generator=gen(tmp_path, b'ab"cdefg\r\n'))


def colour_code(work, tmp_path):
    return keltra(work, generator=gen(tmp_path, b"\x1b[1mAbc123\x1b[0m\r\n"))


def input_past_end(work, tmp_path):
    # The reply ends before its line end; the generator's blanks follow its last line end.
    assert keltra(work, reply=b"", generator=gen(tmp_path, b"Abc12345\r\n")) == (
        1, "keltra: Input past end of file\n")
    return keltra(work, generator=gen(tmp_path, b"Abc12345\r\n   "))


def interpreter_missing(work, tmp_path):
    return keltra(work, env={"COMSPEC": "/nonexistent/sh"})


def capture_is_a_link(work, tmp_path):
    (work / "PWTemp.txt").symlink_to(tmp_path / "elsewhere")
    status = keltra(work)
    assert not (tmp_path / "elsewhere").exists()
    return status


def folder_not_writable(work, tmp_path):
    if os.geteuid() != 0:
        work.chmod(0o555)
        return keltra(work)
    need(another_user)
    shared = Path(tempfile.mkdtemp(prefix="keltra-messages-"))
    try:
        shared.chmod(0o755)
        shutil.copy2(KELTRA, shared / "keltra")
        shutil.copy2(RP, shared / "RP.COM")
        (shared / "work").mkdir(mode=0o755)
        run = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                              str(shared / "keltra")], input=b"1\n", cwd=shared / "work",
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120,
                             env={"PATH": "/usr/bin:/bin"})
        return run.returncode, run.stderr.decode()
    finally:
        shutil.rmtree(shared)


def folder_removed(work, tmp_path):
    # keltra starts in its folder, which is removed before keltra runs.
    return keltra(work, preexec_fn=lambda: os.rmdir(work))


def another_run(work, tmp_path):
    # The capture file's lock, held as a running keltra holds it.
    held = os.open(work / "PWTemp.txt", os.O_RDWR | os.O_CREAT, 0o600)
    try:
        fcntl.flock(held, fcntl.LOCK_EX)
        return keltra(work)
    finally:
        os.close(held)


def read_only(work, tmp_path):
    with mounted_tmpfs(work, "ro,size=16k", "a read-only file system"):
        return keltra(work)


def disk_full(work, tmp_path):
    with mounted_tmpfs(work, "size=16k"):
        return keltra(work, reply=b"999\n", generator=gen(tmp_path, b"Abc12345\r\n"))


def output_full(work, tmp_path):
    with open("/dev/full", "wb") as full:
        return keltra(work, stdout=full)


def output_closed(work, tmp_path):
    return keltra(work, stdout=None, preexec_fn=lambda: os.close(1))


def input_a_directory(work, tmp_path):
    directory = os.open(tmp_path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        return keltra(work, stdin=directory)
    finally:
        os.close(directory)


def too_many_files(work, tmp_path):
    if SANITIZED:
        pytest.skip("the sanitizers open files of their own")
    return keltra(work, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (5, 5)))


def unknown_option(work, tmp_path):
    return keltra(work, arguments=["-x"])


def unexpected_argument(work, tmp_path):
    return keltra(work, arguments=["20"])


CAUSES = {
    "No usable password from RP.COM: RP.COM was not found "
    "(the command interpreter's exit status 127)": (not_found, 1),
    "No usable password from RP.COM: RP.COM could not be run "
    "(the command interpreter's exit status 126)": (not_executable, 1),
    "No usable password from RP.COM: RP.COM wrote nothing": (wrote_nothing, 1),
    "No usable password from RP.COM: RP.COM wrote nothing "
    "(the command interpreter's exit status 1)": (wrote_nothing_and_failed, 1),
    "No usable password from RP.COM: PWTemp.txt holds no item": (no_item, 1),
    "No usable password from RP.COM: the last item is empty (as after a trailing comma)":
        (trailing_comma, 1),
    "No usable password from RP.COM: the password is blanks only": (blanks_only, 1),
    "No usable password from RP.COM: the password holds a double quote": (double_quote, 1),
    "No usable password from RP.COM: the password holds control character 27":
        (colour_code, 1),
    "Input past end of file": (input_past_end, 1),
    "Illegal function call: cannot run '/nonexistent/sh': No such file or directory":
        (interpreter_missing, 1),
    "Path/File access error: PWTemp.txt is a symbolic link": (capture_is_a_link, 1),
    "Path/File access error: PWTemp.txt: Permission denied": (folder_not_writable, 1),
    "Path not found: PWTemp.txt: No such file or directory": (folder_removed, 1),
    "Permission denied: another keltra is running in this directory": (another_run, 1),
    "Permission denied: PWTemp.txt: Read-only file system": (read_only, 1),
    "Disk full: PWord.dbf: No space left on device": (disk_full, 1),
    "Disk full: standard output: No space left on device": (output_full, 1),
    "Device I/O error: standard output: Bad file descriptor": (output_closed, 1),
    "Device I/O error: standard input: Is a directory": (input_a_directory, 1),
    "Too many files: PWTemp.txt: Too many open files": (too_many_files, 1),
    "unknown option '-x'": (unknown_option, 2),
    "unexpected argument '20'": (unexpected_argument, 2),
}


def test_every_row_of_the_table_has_its_cause_here():
    assert table_messages() == list(CAUSES)


@pytest.mark.parametrize("message", list(CAUSES))
def test_the_cause_brings_the_message(message, workdir, tmp_path):
    cause, status = CAUSES[message]
    if message.startswith("Illegal function call: cannot run"):
        skip_without("shared-clone")
    got_status, stderr = cause(workdir, tmp_path)
    hint = "Try 'keltra --help' for more information.\n" if status == 2 else ""
    # A generator's or interpreter's own complaint may come first; keltra's line is last.
    assert stderr.endswith("\n") and stderr.endswith("keltra: " + message + "\n" + hint), stderr
    assert stderr.count("keltra: ") == 1, stderr
    assert got_status == status, stderr

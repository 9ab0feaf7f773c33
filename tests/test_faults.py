# SPDX-License-Identifier: MIT
"""Real faults on the real binary: each run must end with the right status and message,
and PWord.dbf must hold exactly the records closed before the fault."""

import os
import resource
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from conftest import KELTRA, RP, counting_generator, run_keltra
from helpers import (NOBODY, QUESTION, RECORD_LENGTH, another_user, entry_lines, need, record,
                     wait_until)
from machine import skip_without




def test_disk_full_by_a_file_size_limit_keeps_the_closed_records(workdir, tmp_path):
    limit = 2 * RECORD_LENGTH + 5  # room for two records and part of a third

    def limit_file_size():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    run = run_keltra(workdir, b"5\n", counting_generator(tmp_path), preexec_fn=limit_file_size)
    assert run.status == 1
    assert run.stderr == b"keltra: Disk full: PWord.dbf: File too large\n"
    assert run.list_file == record(1, b"pw1") + record(2, b"pw2")
    assert run.lines[-3:] == [" 3 : pw3     ", "Writing  3 :pw3     ", ""]


def test_disk_full_on_a_full_file_system(workdir, tmp_path, small_file_system):
    # Room for one page of the list file: as many records as 4096 bytes hold whole, the next
    # only in part.
    whole = 4096 // RECORD_LENGTH
    (small_file_system / "filler").write_bytes(b"x" * 12 * 1024)
    kept = small_file_system / "PWord.dbf"
    kept.write_bytes(b"")
    os.symlink(kept, workdir / "PWord.dbf")
    run = run_keltra(workdir, b"300\n", counting_generator(tmp_path))
    assert run.status == 1
    assert run.stderr == b"keltra: Disk full: PWord.dbf: No space left on device\n"
    assert kept.read_bytes() == b"".join(record(n, b"pw%d" % n) for n in range(1, whole + 1))
    failed = whole + 1
    assert run.lines[-3:] == entry_lines(failed, (b"pw%d" % failed).ljust(8).decode())[1:] + [""]


# A list of 4091 bytes: 4081 of data ending a line, then 10 end-of-file marks (bytes 26).
LIST_ENDING_IN_MARKS = b"x" * 4079 + b"\r\n" + b"\x1a" * 10


@pytest.mark.parametrize("full", ["file size limit", "full file system"])
def test_a_failed_append_leaves_the_list_byte_for_byte_with_its_end_of_file_marks(
        workdir, tmp_path, request, full):
    if full == "file size limit":
        list_file = workdir / "PWord.dbf"
        limit = len(LIST_ENDING_IN_MARKS)

        def preexec_fn():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        reason = b"File too large"
    else:
        # The list fills the one page the file system has room for.
        small = request.getfixturevalue("small_file_system")
        (small / "filler").write_bytes(b"x" * 12 * 1024)
        list_file = small / "PWord.dbf"
        os.symlink(list_file, workdir / "PWord.dbf")
        preexec_fn = None
        reason = b"No space left on device"
    list_file.write_bytes(LIST_ENDING_IN_MARKS)
    run = run_keltra(workdir, b"2\n", counting_generator(tmp_path), preexec_fn=preexec_fn)
    assert run.status == 1
    assert run.stderr == b"keltra: Disk full: PWord.dbf: " + reason + b"\n"
    assert list_file.read_bytes() == LIST_ENDING_IN_MARKS


@pytest.fixture
def shared_dir():
    """A directory an unprivileged user can reach, holding copies of the programs."""
    directory = Path(tempfile.mkdtemp(prefix="keltra-shared-"))
    directory.chmod(0o755)
    (directory / "bin").mkdir(mode=0o755)
    shutil.copy2(KELTRA, directory / "bin" / "keltra")
    shutil.copy2(RP, directory / "bin" / "RP.COM")
    (directory / "work").mkdir(mode=0o777)
    (directory / "work").chmod(0o777)
    yield directory
    shutil.rmtree(directory)


def test_a_list_file_the_user_may_not_write(shared_dir):
    need(another_user)
    work = shared_dir / "work"
    existing = record(1, b"old")
    (work / "PWord.dbf").write_bytes(existing)
    (work / "PWord.dbf").chmod(0o444)
    completed = subprocess.run(
        ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
         str(shared_dir / "bin" / "keltra")],
        input=b"2\n", capture_output=True, cwd=work, timeout=60,
        env={"PATH": "/usr/bin:/bin", "HOME": str(work)})
    assert completed.returncode == 1, completed.stderr
    assert completed.stderr == b"keltra: Path/File access error: PWord.dbf: Permission denied\n"
    assert (work / "PWord.dbf").read_bytes() == existing


def test_the_current_directory_removed_during_the_run(tmp_path):
    workdir = tmp_path / "work"
    workdir.mkdir()
    saved = tmp_path / "saved.dbf"
    generator = counting_generator(
        tmp_path, f'[ $n = 2 ] && cp PWord.dbf {saved} && rm -rf "$PWD"')
    run = run_keltra(workdir, b"3\n", generator)
    assert run.status == 1
    # The capture is read back from the file keltra holds open; the list file has nowhere
    # to be made.
    assert run.stderr == b"keltra: Path not found: PWord.dbf: No such file or directory\n"
    assert run.lines[-2:] == [" 2 : pw2     ", ""]
    assert saved.read_bytes() == record(1, b"pw1")


@pytest.mark.parametrize("comspec", ["/nonexistent/sh", "busybox sh"])
def test_an_interpreter_that_cannot_start_is_named_with_the_reason(workdir, comspec):
    skip_without("shared-clone")
    run = run_keltra(workdir, b"1\n", env={"COMSPEC": comspec})
    assert run.status == 1
    assert run.stderr == (b"keltra: Illegal function call: cannot run '%s': "
                          b"No such file or directory\n" % comspec.encode())
    assert run.lines[-2:] == [QUESTION + "1", ""]


def test_only_blanks_after_the_last_item(workdir, tmp_path):
    generator = counting_generator(tmp_path, '[ $n = 2 ] && printf "   "')
    run = run_keltra(workdir, b"3\n", generator)
    assert run.status == 1
    assert run.stderr.endswith(b"keltra: Input past end of file\n")
    assert run.list_file == record(1, b"pw1")
    assert run.lines[-2:] == ["Creating New Password:", ""]


def test_standard_input_ending_before_the_reply(workdir, tmp_path):
    with open(os.devnull, "rb") as nothing:
        completed = subprocess.run([str(KELTRA)], stdin=nothing, capture_output=True,
                                   cwd=workdir, timeout=60)
    assert completed.returncode == 1
    assert completed.stderr == b"keltra: Input past end of file\n"
    assert not (workdir / "PWord.dbf").exists()


def test_standard_input_a_directory_is_a_device_fault(workdir):
    directory = os.open(workdir, os.O_RDONLY | os.O_DIRECTORY)
    try:
        completed = subprocess.run([str(KELTRA)], stdin=directory, capture_output=True,
                                   cwd=workdir, timeout=60)
    finally:
        os.close(directory)
    assert completed.returncode == 1
    assert completed.stderr == b"keltra: Device I/O error: standard input: Is a directory\n"
    assert not (workdir / "PWord.dbf").exists()


def start_keltra(workdir, generator, stdout=subprocess.PIPE, preexec_fn=None):
    environment = dict(os.environ, PATH=f"{generator}:/usr/bin:/bin")
    environment.pop("COMSPEC", None)
    return subprocess.Popen([str(KELTRA)], stdin=subprocess.PIPE, stdout=stdout,
                            stderr=subprocess.PIPE, cwd=workdir, env=environment,
                            preexec_fn=preexec_fn)


def start_and_wait_in_the_second_generator(workdir, tmp_path, preexec_fn=None):
    """keltra asked for 5 entries, caught while the second entry's generator runs."""
    started = tmp_path / "started"
    generator = counting_generator(tmp_path, f'[ $n = 2 ] && touch {started} && sleep 1')
    keltra = start_keltra(workdir, generator, preexec_fn=preexec_fn)
    keltra.stdin.write(b"5\n")
    keltra.stdin.flush()
    wait_until(started.exists, "the second generator never ran", timeout=30)
    return keltra


@pytest.mark.parametrize("signal_number", [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT])
def test_a_terminating_signal_ends_the_run_with_the_files_closed(workdir, tmp_path,
                                                                 signal_number):
    keltra = start_and_wait_in_the_second_generator(workdir, tmp_path)
    keltra.send_signal(signal_number)
    keltra.wait(timeout=30)
    assert keltra.returncode == -signal_number
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"pw1")


def test_a_signal_ignored_by_whoever_started_keltra_stays_ignored(workdir, tmp_path):
    def ignore_hangups():
        signal.signal(signal.SIGHUP, signal.SIG_IGN)  # as nohup does

    keltra = start_keltra(workdir, counting_generator(tmp_path, "sleep 0.1"),
                          stdout=subprocess.DEVNULL, preexec_fn=ignore_hangups)
    keltra.stdin.write(b"3\n")
    keltra.stdin.flush()
    time.sleep(0.15)
    keltra.send_signal(signal.SIGHUP)
    assert keltra.wait(timeout=30) == 0
    assert (workdir / "PWord.dbf").read_bytes().count(b"\r\n") == 3


def test_the_break_key_while_the_generator_runs_with_output_redirected(workdir, tmp_path):
    keltra = start_and_wait_in_the_second_generator(workdir, tmp_path)
    keltra.send_signal(signal.SIGINT)  # the generator, not in keltra's way, runs on
    out, err = keltra.communicate(timeout=30)
    assert keltra.returncode == 0, err
    assert out.endswith(b"Writing  1 :pw1     \r\n*Break*"), out[-80:]
    assert b"Hit any key" not in out
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"pw1")


def test_a_closed_output_ends_the_run_quietly(workdir, tmp_path):
    read_end, write_end = os.pipe()
    os.close(read_end)
    keltra = start_keltra(workdir, counting_generator(tmp_path), stdout=write_end)
    os.close(write_end)
    _, err = keltra.communicate(b"3\n", timeout=30)
    assert keltra.returncode == -signal.SIGPIPE
    assert err == b""
    assert not (workdir / "PWord.dbf").exists()


def test_a_closed_output_with_sigpipe_ignored_is_a_device_fault(workdir, tmp_path):
    read_end, write_end = os.pipe()
    os.close(read_end)

    def ignore_sigpipe():
        signal.signal(signal.SIGPIPE, signal.SIG_IGN)  # as whoever started keltra had it

    keltra = start_keltra(workdir, counting_generator(tmp_path), stdout=write_end,
                          preexec_fn=ignore_sigpipe)
    os.close(write_end)
    _, err = keltra.communicate(b"3\n", timeout=30)
    assert keltra.returncode == 1
    assert err == b"keltra: Device I/O error: standard output: Broken pipe\n"
    assert not (workdir / "PWord.dbf").exists()


def test_an_output_to_a_full_device_is_a_failure(workdir, tmp_path):
    with open("/dev/full", "wb") as full:
        keltra = start_keltra(workdir, counting_generator(tmp_path), stdout=full)
        _, err = keltra.communicate(b"3\n", timeout=30)
    assert keltra.returncode == 1
    assert err == b"keltra: Disk full: standard output: No space left on device\n"
    assert not (workdir / "PWord.dbf").exists()


def test_a_transcript_that_fills_its_file_system_ends_the_run(workdir, tmp_path,
                                                              small_file_system):
    with open(small_file_system / "transcript", "wb") as transcript:
        keltra = start_keltra(workdir, counting_generator(tmp_path), stdout=transcript)
        _, err = keltra.communicate(b"999\n", timeout=120)
    assert keltra.returncode == 1
    assert err == b"keltra: Disk full: standard output: No space left on device\n"
    records = (workdir / "PWord.dbf").read_bytes()
    made = records.count(b"\r\n")
    assert 0 < made < 999
    assert records == b"".join(record(n, b"pw%d" % n) for n in range(1, made + 1))


def test_an_output_that_fails_while_the_break_ending_writes_is_a_failure(workdir, tmp_path):
    keltra = start_and_wait_in_the_second_generator(
        workdir, tmp_path, preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
    keltra.stdout.close()  # whoever read the transcript is gone: "*Break*" cannot be written
    keltra.send_signal(signal.SIGINT)
    keltra.stdin.close()
    assert keltra.wait(timeout=30) == 1
    assert keltra.stderr.read() == b"keltra: Device I/O error: standard output: Broken pipe\n"
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"pw1")


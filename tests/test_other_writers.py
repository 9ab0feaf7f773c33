# SPDX-License-Identifier: MIT
"""Writers that are not the run's own, on the real binary: a generator left writing by a run
killed with SIGKILL never reaches the next run's capture file, and a process that appends to
the list file without its lock while keltra runs loses none of its lines."""

import contextlib
import os
import re
import signal
import subprocess
import threading
import time

import pytest

from conftest import KELTRA, counting_generator, write_generator
from helpers import RECORD_LENGTH, record, record_pattern, wait_until, without_proc
from machine import skip_without


def environment(generator):
    return {"PATH": f"{generator}:/usr/bin:/bin", "ASAN_OPTIONS": "detect_leaks=0"}


ENDLESS_WRITER = "while :; do echo 'abcdefgh'; done\n"


@contextlib.contextmanager
def writer_left_by_a_killed_run(command, workdir, pid_directory, env):
    """A first run of `command` in `workdir`, killed by SIGKILL while its generator (which
    puts its process id in `pid_directory`) writes without end into the capture: the block
    runs with that writer left writing, and the writer is killed after it."""
    pid_file = pid_directory / "writer.pid"
    endless = write_generator(pid_directory,
                              f"echo $$ > {pid_file}.new; mv {pid_file}.new {pid_file}\n"
                              + ENDLESS_WRITER)
    first = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, cwd=workdir, env=env(endless),
                             start_new_session=True)
    writer = None
    try:
        first.stdin.write(b"1\n")
        first.stdin.flush()
        wait_until(pid_file.exists, "the first run's generator never started", timeout=30,
                   process=first)
        writer = int(pid_file.read_text())
        capture = workdir / "PWTemp.txt"
        wait_until(lambda: capture.stat().st_size > 0, "the generator never wrote", timeout=30)
        first.kill()
        first.wait()
        first.stdin.close()
        size = capture.stat().st_size
        wait_until(lambda: capture.stat().st_size != size, "the writer was not left writing")
        yield writer
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()
        if writer is not None:
            try:
                os.kill(writer, signal.SIGKILL)
            except ProcessLookupError:
                pass


@pytest.mark.parametrize("proc", ["with /proc", "without /proc"])
def test_a_writer_left_by_a_killed_run_never_reaches_the_next_runs_capture(workdir, tmp_path,
                                                                          proc):
    command = [str(KELTRA)] if proc == "with /proc" else without_proc([str(KELTRA)])
    with writer_left_by_a_killed_run(command, workdir, tmp_path / "endless",
                                     environment) as writer:
        second = subprocess.run(command, input=b"3\n", capture_output=True, cwd=workdir,
                                env=environment(counting_generator(tmp_path)), timeout=60)
        assert (second.returncode, second.stderr) == (0, b"")
        assert (workdir / "PWord.dbf").read_bytes() == \
            record(1, b"pw1") + record(2, b"pw2") + record(3, b"pw3")
        os.kill(writer, 0)  # still writing, into a file no longer in the directory
        assert (workdir / "PWTemp.txt").read_bytes() == b"pw3\r\n"


LINES = 1000
APPENDED = re.compile(rb"appended line (\d{4})\r\n")
RECORDED = record_pattern(rb"pw\d{1,3} *")


def test_an_appender_that_takes_no_lock_loses_none_of_its_lines(workdir, tmp_path):
    skip_without("file-append")
    list_file = workdir / "PWord.dbf"
    list_file.write_bytes(b"")
    started = threading.Event()

    def append_lines():
        started.wait()
        for number in range(LINES):
            # Each line a write of its own at the file's end, as a shell's >> does.
            with open(list_file, "ab", buffering=0) as appending:
                appending.write(b"appended line %04d\r\n" % number)
            time.sleep(0.002)  # spread over many of keltra's entries

    appender = threading.Thread(target=append_lines)
    appender.start()
    keltra = subprocess.Popen([str(KELTRA)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=workdir,
                              env=environment(counting_generator(tmp_path)))
    keltra.stdin.write(b"999\n")
    keltra.stdin.flush()
    wait_until(lambda: list_file.stat().st_size > 0, "keltra never appended", process=keltra)
    started.set()
    appender.join()
    out, err = keltra.communicate(timeout=300)
    assert (keltra.returncode, err) == (0, b"")
    contents = list_file.read_bytes()
    appended = [int(number) for number in APPENDED.findall(contents)]
    assert appended == list(range(LINES)), "every appended line, whole and in order"
    assert len(RECORDED.findall(contents)) == 999
    # What is left once every line and record is taken out, where it lies, says what went
    # wrong. A line of the appender's that crosses a page is shown to a reader a page at a
    # time: a record appended when keltra looked just then gets a line end before it, which
    # keltra(1) tells of (an empty line before a record), and nothing else may be left.
    lines = list(re.finditer(rb"[^\n]*\n|[^\n]+$", contents))
    left = [(found.start(), found.group()) for index, found in enumerate(lines)
            if not APPENDED.fullmatch(found.group()) and not RECORDED.fullmatch(found.group())
            and not (found.group() == b"\r\n" and index + 1 < len(lines)
                     and RECORDED.fullmatch(lines[index + 1].group()))]
    assert left == [], "nothing else, nothing mangled"
    line_ends_first = sum(1 for found in lines if found.group() == b"\r\n")
    assert len(contents) == LINES * 20 + 999 * RECORD_LENGTH + 2 * line_ends_first, \
        "nothing else, nothing mangled"


def test_a_list_rewritten_in_place_between_entries_is_looked_at_again(workdir, tmp_path):
    # Before the second password, another program writes two bytes over the list's last line
    # end, again until the file's time of change has moved: the size stays as keltra left it.
    overwrite = ("/usr/bin/python3 -c 'import os\n"
                 "before = os.stat(\"PWord.dbf\").st_ctime_ns\n"
                 "fd = os.open(\"PWord.dbf\", os.O_WRONLY)\n"
                 "while os.stat(\"PWord.dbf\").st_ctime_ns == before:\n"
                 "    os.pwrite(fd, b\"XY\", os.stat(\"PWord.dbf\").st_size - 2)'")
    generator = counting_generator(tmp_path / "overwriting",
                                   f'[ "$n" = 2 ] && {overwrite}; true')
    done = subprocess.run([str(KELTRA)], input=b"3\n", capture_output=True, cwd=workdir,
                          env=environment(generator), timeout=60)
    assert (done.returncode, done.stderr) == (0, b"")
    assert (workdir / "PWord.dbf").read_bytes() == \
        record(1, b"pw1")[:-2] + b"XY\r\n" + record(2, b"pw2") + record(3, b"pw3")

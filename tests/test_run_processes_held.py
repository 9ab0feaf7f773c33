# SPDX-License-Identifier: MIT
"""What the run's processes get and leave, held on every way keltra starts the interpreter:
every signal whose own handling ends a program, sent while the generator runs, gives the
terminal back and ends keltra by it with no process of the run left; a stop signal found
ignored stays ignored for the interpreter; and a long run starts the interpreter in a
bounded address space."""

import os
import resource
import signal
import subprocess
import termios
import uuid

import pytest

from conftest import KELTRA, counting_generator, write_generator
from helpers import QUESTION, RECORD_LENGTH, drain, no_core_files, open_terminal, read_until
from helpers import take_terminal, wait_until
from test_refused_calls import (assert_nothing_of_the_run_left, end_the_rest, environment,
                                refusing, whole_list)

SANITIZED = b"__asan_init" in KELTRA.read_bytes()

# The ways the interpreter is started: sharing keltra's memory, and by a fork where the
# system refuses that.
WAYS = {"shared": None, "fork": ["clone-shared:EPERM"]}


def command_for(way):
    command = [str(KELTRA)]
    return command if WAYS[way] is None else refusing(WAYS[way], command)


@pytest.mark.parametrize("way", list(WAYS))
@pytest.mark.parametrize("signal_number", [
    signal.SIGRTMIN + 1, signal.SIGRTMAX, signal.SIGXCPU, signal.SIGPWR, signal.SIGSEGV,
    signal.SIGABRT, signal.SIGBUS], ids=["SIGRTMIN+1", "SIGRTMAX", "SIGXCPU", "SIGPWR",
                                         "SIGSEGV", "SIGABRT", "SIGBUS"])
def test_a_signal_sent_while_the_generator_runs_ends_the_run_and_its_processes(
        workdir, tmp_path, signal_number, way):
    started = tmp_path / "started"
    # The generator and a process it leaves running, both of the run, both still there when
    # the signal comes.
    generator = counting_generator(
        tmp_path, f"(exec sleep 60) > /dev/null 2>&1 &\n[ $n = 3 ] && touch {started} && "
        "sleep 60\n")
    mark = f"KELTRA_TEST_RUN={uuid.uuid4().hex}"
    master, slave = open_terminal()
    found = termios.tcgetattr(slave)

    def start():
        no_core_files()
        take_terminal()

    process = subprocess.Popen(command_for(way), stdin=slave, stdout=slave, stderr=slave,
                               cwd=workdir, env=environment(generator, mark),
                               start_new_session=True, preexec_fn=start)
    try:
        read_until(master, QUESTION.encode())
        os.write(master, b"5\r")
        wait_until(lambda: drain(master) is not None and started.exists(),
                   "never came: the third entry's generator", process=process)
        process.send_signal(signal_number)
        wait_until(lambda: drain(master) is not None and process.poll() is not None,
                   "keltra never ended")
        if not (SANITIZED and signal_number in (signal.SIGSEGV, signal.SIGBUS)):
            assert process.returncode == -signal_number
        assert termios.tcgetattr(slave) == found  # echo, line mode and all as found
        assert_nothing_of_the_run_left(mark)
        assert whole_list(workdir) == 2
    finally:
        end_the_rest(process, mark, (master, slave))


@pytest.mark.parametrize("way", list(WAYS))
def test_a_stop_signal_found_ignored_is_ignored_for_the_interpreter(workdir, tmp_path, way):
    # The interpreter's own mask of ignored signals, as the system shows it.
    seen = tmp_path / "seen"
    generator = write_generator(
        tmp_path / "gen", f"grep SigIgn /proc/$$/status >> {seen}\nprintf 'pw1\\r\\n'\n")
    command = ["/bin/sh", "-c", "trap '' TSTP TTOU; exec \"$@\"", "sh", *command_for(way)]
    run = subprocess.run(command, input=b"2\n", capture_output=True, cwd=workdir,
                         env=environment(generator), timeout=60)
    assert run.returncode == 0, run.stderr
    masks = [int(line.split()[1], 16) for line in seen.read_text().splitlines()]
    assert len(masks) == 2
    for mask in masks:
        assert mask & (1 << (signal.SIGTSTP - 1)), f"SIGTSTP not ignored: {mask:x}"
        assert mask & (1 << (signal.SIGTTOU - 1)), f"SIGTTOU not ignored: {mask:x}"
        assert not mask & (1 << (signal.SIGTTIN - 1)), f"SIGTTIN ignored: {mask:x}"


@pytest.mark.parametrize("way", list(WAYS))
def test_999_entries_start_the_interpreter_in_a_bounded_address_space(workdir, tmp_path,
                                                                      way):
    # What keltra maps for the interpreter's start is made once: 999 starts in 60 MB of
    # address space, which one more child stack an entry would fill before the end.
    if SANITIZED:
        pytest.skip("the sanitizers reserve far more address space than the bound")
    limit = 60000 * 1024

    def bounded():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    run = subprocess.run(command_for(way), input=b"999\n", capture_output=True, cwd=workdir,
                         env=environment(counting_generator(tmp_path)), preexec_fn=bounded,
                         timeout=300)
    assert run.returncode == 0, run.stderr
    assert (workdir / "PWord.dbf").stat().st_size == 999 * RECORD_LENGTH


@pytest.mark.parametrize("signal_number", [signal.SIGSEGV, signal.SIGABRT, signal.SIGRTMAX],
                         ids=["SIGSEGV", "SIGABRT", "SIGRTMAX"])
def test_a_signal_sent_with_the_output_piped_ends_the_generator_too(workdir, tmp_path,
                                                                     signal_number):
    # No terminal hangs the generator up when keltra has gone: keltra ends it.
    started = tmp_path / "started"
    generator = counting_generator(
        tmp_path, f"[ $n = 2 ] && touch {started} && exec sleep 60\n")
    mark = f"KELTRA_TEST_RUN={uuid.uuid4().hex}"
    with open(tmp_path / "out", "wb") as out, open(tmp_path / "err", "wb") as err:
        process = subprocess.Popen([str(KELTRA)], stdin=subprocess.PIPE, stdout=out, stderr=err,
                                   cwd=workdir, env=environment(generator, mark),
                                   start_new_session=True, preexec_fn=no_core_files)
    try:
        process.stdin.write(b"3\n")
        process.stdin.close()
        wait_until(started.exists, "never came: the second entry's generator", process=process)
        process.send_signal(signal_number)
        process.wait(timeout=60)
        if not (SANITIZED and signal_number == signal.SIGSEGV):
            assert process.returncode == -signal_number
        assert_nothing_of_the_run_left(mark)
        assert whole_list(workdir) == 1
    finally:
        end_the_rest(process, mark)

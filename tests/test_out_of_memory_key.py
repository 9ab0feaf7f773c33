# SPDX-License-Identifier: MIT
"""The key prompt of a run out of memory before it began, on a terminal: it waits for one key
typed after the prompt, the interrupt key being a key there too, and throws away what was
typed before it. Found by raising a limit of keltra's address space from where the loader
first starts it until keltra reports "Out of memory" with that prompt."""

import os
import subprocess
import time

import pytest

from conftest import KELTRA
from helpers import open_terminal, read_until, take_terminal, wait_until
from test_out_of_memory import (HANGS_AFTER, STEP, asleep, environment, limited,
                                lowest_start, pty_run)

REPORT = b"Out of memory in line 0 of module KELTRA   at address 0000:0000"
PROMPT = b"Hit any key to return to system"

pytestmark = pytest.mark.skipif(
    b"__asan_init" in KELTRA.read_bytes(),
    reason="a program built with AddressSanitizer cannot run under a limit of its address space")


@pytest.fixture(scope="module")
def out_of_memory_limit(tmp_path_factory):
    """The lowest limit at which keltra, on a terminal, reports running out of memory with
    the key prompt."""
    workdir = tmp_path_factory.mktemp("limit")
    limit = lowest_start(workdir, pty_run)
    for _ in range(2000):
        _, screen, _ = pty_run(workdir, limit)
        if REPORT in screen and PROMPT in screen[screen.index(REPORT):]:
            return limit
        limit += STEP
    pytest.fail("no limit made keltra run out of memory before its run")


def run_to_the_prompt(workdir, limit, typed_before=b""):
    """keltra under `limit` on a terminal, `typed_before` waiting in the terminal when it
    starts; returns (process, master) once it waits at the key prompt."""
    master, slave = open_terminal()
    if typed_before:
        os.write(master, typed_before)
    set_limit = limited(limit)

    def start():
        take_terminal()
        set_limit()

    process = subprocess.Popen([str(KELTRA)], stdin=slave, stdout=slave,
                               stderr=subprocess.PIPE, cwd=workdir, env=environment(workdir),
                               start_new_session=True, preexec_fn=start)
    os.close(slave)
    try:
        read_until(master, PROMPT, timeout=HANGS_AFTER)
        wait_until(lambda: asleep(process.pid), "never came: the wait for a key",
                   timeout=HANGS_AFTER, process=process)
    except BaseException:
        process.kill()
        process.wait()
        os.close(master)
        raise
    return process, master


def ended_by(process, master, key):
    """keltra's status and standard error once `key` is typed."""
    try:
        os.write(master, key)
        status = process.wait(timeout=HANGS_AFTER)
        return status, process.stderr.read()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stderr.close()
        os.close(master)


@pytest.mark.parametrize("key", [b"x", b"\x03"], ids=["a key", "the interrupt key"])
def test_the_prompt_takes_one_key_the_interrupt_key_too(workdir, out_of_memory_limit, key):
    process, master = run_to_the_prompt(workdir, out_of_memory_limit)
    assert ended_by(process, master, key) == (1, b"keltra: Out of memory\n")


def test_keys_typed_before_the_prompt_do_not_answer_it(workdir, out_of_memory_limit):
    process, master = run_to_the_prompt(workdir, out_of_memory_limit, typed_before=b"q")
    # Waiting still: the key typed before is gone, and only a new one ends the wait.
    time.sleep(0.2)
    assert process.poll() is None, process.stderr.read()
    assert ended_by(process, master, b"x") == (1, b"keltra: Out of memory\n")

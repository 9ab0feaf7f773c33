# SPDX-License-Identifier: MIT
"""A small stack limit (ulimit -s) never crashes keltra: under 64 KiB and more it makes the
list, piped and on a terminal; under 32 KiB it fails at once with the failure report and "Out of
memory", as a run out of memory does."""

import resource

import pytest

from conftest import KELTRA
import test_out_of_memory
from test_out_of_memory import piped_run, pty_run, verdict

pytestmark = pytest.mark.skipif(
    b"__asan_init" in KELTRA.read_bytes(),
    reason="a program built with AddressSanitizer needs a stack of its own size")


def stack_limited(limit):
    def set_limit():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        resource.setrlimit(resource.RLIMIT_STACK, (limit, limit))
    return set_limit


# Not less than 32 KiB: under 16 KiB the system's loader itself may crash before keltra runs
# (seen for ls(1) in 94 runs of 100), which is nothing keltra can answer.
@pytest.mark.parametrize("kib, runs", [(32, False), (64, True), (128, True), (256, True)])
@pytest.mark.parametrize("run", [piped_run, pty_run], ids=["piped", "terminal"])
def test_a_small_stack_runs_or_is_out_of_memory_never_a_crash(workdir, monkeypatch, run, kib,
                                                               runs):
    monkeypatch.setattr(test_out_of_memory, "limited", stack_limited)
    status, screen, errors = run(workdir, kib * 1024)
    on_terminal = run is pty_run
    assert verdict(workdir, status, screen, errors, on_terminal) is None, (status, errors)
    if runs:
        assert status == 0, errors
    else:
        assert (status, errors) == (1, b"keltra: Out of memory\n")

# SPDX-License-Identifier: MIT
"""What the machine gives a program built as keltra is, told by the build's probe
(KELTRA_PROBE_BIN, tests/capability_probe.cc): an emulator such as qemu-user runs keltra but
carries out some calls otherwise than the kernel, and a test of what rests on such a call is
left out there, with the reason. Without the probe every capability is taken as given."""

import functools
import os
import resource
import subprocess
from pathlib import Path

import pytest

from conftest import KELTRA

PROBE = Path(os.environ.get("KELTRA_PROBE_BIN", KELTRA.parent / "keltra_capability_probe"))

# What each capability's absence leaves keltra without, as a skip's reason says it.
MISSING = {
    "subreaper": "the system refuses keltra the reaping of what the interpreter leaves "
                 "behind (PR_SET_CHILD_SUBREAPER)",
    "shared-clone": "the system gives the interpreter's child no memory shared with keltra "
                    "(clone with CLONE_VM), in which the reason it could not start comes back",
    "pipe-nowait": "the system takes no write that never waits on a pipe (RWF_NOWAIT)",
    "file-append": "the system takes no write at a file's end (pwritev2 with RWF_APPEND)",
    "quiet-quit": "a program ended by SIGQUIT here has a message written on its standard "
                  "error by the system (an emulator's)",
}


@functools.cache
def capabilities():
    if not PROBE.is_file():
        return {}
    told = subprocess.run([str(PROBE)], capture_output=True, text=True, check=True).stdout
    given = dict(line.split() for line in told.splitlines())
    quit_run = subprocess.run([str(PROBE), "quit"], capture_output=True)
    given["quiet-quit"] = "yes" if quit_run.stderr == b"" else "no"
    return {name: answer == "yes" for name, answer in given.items()}


def lacks(capability):
    return not capabilities().get(capability, True)


def needs(capability):
    """A mark that leaves the test out where the machine lacks `capability`."""
    return pytest.mark.skipif(lacks(capability), reason=MISSING[capability])


def skip_without(capability):
    """Leaves the running test out where the machine lacks `capability`."""
    if lacks(capability):
        pytest.skip(MISSING[capability])


def starts_under_an_address_space_of(limit):
    """Whether a program of keltra's build starts at all under `limit` bytes of address space
    (an emulator reserves more than that for itself)."""
    if not PROBE.is_file():
        return True

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return subprocess.run([str(PROBE), "start"], capture_output=True,
                          preexec_fn=limited).returncode == 0

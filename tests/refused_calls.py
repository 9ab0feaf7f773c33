#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A system call refused as an older kernel or a sandbox refuses it: a seccomp filter that
answers the call with an error, installed before the program starts and inherited by all it
starts. As a command, `refused_calls.py CALL ERROR PROGRAM [ARGUMENTS]` runs the program so."""

import ctypes
import errno
import os
import struct
import subprocess
import sys

# The architectures a filter tells calls apart by (linux/audit.h), and each call's number there.
AUDIT_ARCH_X86_64 = 0xC000003E
AUDIT_ARCH_I386 = 0x40000003
AUDIT_ARCH_AARCH64 = 0xC00000B7
CALL_NUMBERS = {
    "pwritev2": {AUDIT_ARCH_X86_64: 328, AUDIT_ARCH_I386: 379, AUDIT_ARCH_AARCH64: 287},
}

PR_SET_NO_NEW_PRIVS = 38
PR_SET_SECCOMP = 22
SECCOMP_MODE_FILTER = 2
SECCOMP_RET_ALLOW = 0x7FFF0000
SECCOMP_RET_ERRNO = 0x00050000
LOAD_WORD = 0x20  # BPF_LD | BPF_W | BPF_ABS
JUMP_IF_EQUAL = 0x15  # BPF_JMP | BPF_JEQ | BPF_K
RETURN = 0x06  # BPF_RET | BPF_K
NUMBER_AT, ARCH_AT = 0, 4  # in struct seccomp_data


def refuse(call: str, error: int):
    """Refuses `call` with `error` for this process and all it starts from now on; raises
    OSError where the system takes no filter."""
    program = []
    for arch, number in CALL_NUMBERS[call].items():
        program += [(LOAD_WORD, 0, 0, ARCH_AT), (JUMP_IF_EQUAL, 0, 3, arch),
                    (LOAD_WORD, 0, 0, NUMBER_AT), (JUMP_IF_EQUAL, 0, 1, number),
                    (RETURN, 0, 0, SECCOMP_RET_ERRNO | error)]
    program.append((RETURN, 0, 0, SECCOMP_RET_ALLOW))
    code = b"".join(struct.pack("HBBI", *step) for step in program)
    steps = ctypes.create_string_buffer(code, len(code))
    fprog = struct.pack("HxxxxxxP", len(program), ctypes.addressof(steps))
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_ulong,
                           ctypes.c_ulong]
    buffer = ctypes.create_string_buffer(fprog, len(fprog))
    if (libc.prctl(PR_SET_NO_NEW_PRIVS, 1, None, 0, 0) != 0
            or libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.addressof(buffer), 0, 0)
            != 0):
        raise OSError(ctypes.get_errno(), "the system takes no seccomp filter")


def command(call: str, error: str, program):
    """The command line that runs `program` (a list) with `call` refused by `error` (a name:
    "ENOSYS")."""
    return ["/usr/bin/python3", os.path.abspath(__file__), call, error] + list(program)


def why_not_refusable(call: str):
    """None when `call` can be refused here, else the reason."""
    probe = (f"import os, sys; sys.path.insert(0, {os.path.dirname(__file__)!r}); "
             f"import refused_calls; refused_calls.refuse({call!r}, 38); "
             "fd = os.open('/dev/null', os.O_WRONLY)\n"
             "try:\n    os.pwritev(fd, [b'x'], -1, os.RWF_APPEND)\n"
             # glibc tells a flag the kernel lacks the call for as EOPNOTSUPP
             "except OSError as e:\n    sys.exit(0 if e.errno in (38, 95) else 3)\n"
             "sys.exit(4)\n")
    done = subprocess.run(["/usr/bin/python3", "-c", probe], capture_output=True)
    if done.returncode == 0:
        return None
    return "cannot refuse %s here: %s" % (call, done.stderr.decode(errors="replace").strip()
                                          or "status %d" % done.returncode)


if __name__ == "__main__":
    refuse(sys.argv[1], getattr(errno, sys.argv[2]))
    os.execvp(sys.argv[3], sys.argv[3:])

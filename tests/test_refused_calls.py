# SPDX-License-Identifier: MIT
"""Where the system refuses a call keltra's fast paths use (a sandbox's filter, an older
kernel, qemu-user), the fallback keeps every promise of the path it replaces: the start of the
interpreter that shares keltra's memory (clone), the reaper of what the interpreter leaves
running (prctl), the closing of inherited descriptors (close_range) and the wait for the
child (ppoll). Each call is refused by a system-call filter (tests/refuse_calls.cc), tried
before the test; where no filter can be made, the test is skipped with the reason."""

import os
import resource
import signal
import subprocess
import termios
import uuid

import pytest

from conftest import KELTRA, counting_generator, write_generator
from helpers import (PROMPT, QUESTION, RECORD_LENGTH, drain, no_core_files, open_terminal,
                     read_until, record, take_terminal, wait_until)
from test_leftovers import described, processes_marked
from test_run_processes import without_proc

REFUSE_CALLS = os.environ.get("REFUSE_CALLS_BIN", str(KELTRA.parent / "refuse_calls"))

# Each fast path's call, refused as a sandbox or an older kernel refuses it.
REFUSALS = {
    "clone": ["clone-shared:EPERM"],
    "prctl": ["subreaper:EINVAL"],
    "close_range": ["close_range:ENOSYS"],
    "ppoll": ["ppoll:ENOSYS"],
}


def refusing(rules, command):
    """`command` (a list) run with the system calls of `rules` refused, or a skip where the
    refusal cannot be made here."""
    if not os.access(REFUSE_CALLS, os.X_OK):
        pytest.skip("refuse_calls is not built")
    probe = subprocess.run([REFUSE_CALLS, *rules, "--", "/bin/true"], capture_output=True)
    if probe.returncode == 77:
        pytest.skip(probe.stderr.decode(errors="replace").strip())
    assert probe.returncode == 0, probe.stderr
    return [REFUSE_CALLS, *rules, "--", *command]


def environment(generator_dir, mark=None, **extra):
    # The leak checker of a sanitizer build stops the program's threads with a clone that
    # shares memory, which a refusal of that clone refuses too.
    env = dict(os.environ, PATH=f"{generator_dir}:{KELTRA.parent}:/usr/bin:/bin", TERM="xterm",
               ASAN_OPTIONS="detect_leaks=0")
    for name in ("COMSPEC", "NO_COLOR"):
        env.pop(name, None)
    if mark is not None:
        env[mark.split("=")[0]] = mark.split("=")[1]
    env.update(extra)
    return env


def assert_nothing_of_the_run_left(mark):
    left = processes_marked(mark.encode())
    assert left == [], described(left)


def end_the_rest(process, mark=None, descriptors=()):
    """After a test: what is left of the run of `mark` killed, keltra (`process`) too when it
    still runs, and the test's `descriptors` closed."""
    if mark is not None:
        for pid in processes_marked(mark.encode()):
            os.kill(pid, signal.SIGKILL)
    if process.poll() is None:
        process.kill()
    process.wait()
    for fd in descriptors:
        os.close(fd)


def whole_list(directory):
    """The number of records in the list, which must hold whole records of entries 1, 2, ..."""
    data = (directory / "PWord.dbf").read_bytes() if (directory / "PWord.dbf").exists() else b""
    count = len(data) // RECORD_LENGTH
    assert data == b"".join(record(n, b"pw%d" % n) for n in range(1, count + 1)), data[-80:]
    return count


def records_made(directory):
    path = directory / "PWord.dbf"
    return path.stat().st_size // RECORD_LENGTH if path.exists() else 0


# A generator that leaves a process running in the background at every entry, for keltra to
# end: one that ends when asked.
LEAVES_A_PROCESS = "(exec sleep 60) > /dev/null 2>&1 &\n"
ENTRIES = 50
ENDED_AFTER = 10  # records, for the endings by Ctrl+C and SIGTERM


def pty_run(command, workdir, env, ending):
    """keltra (`command`) on a pseudo-terminal that is its controlling terminal, asked for
    ENTRIES entries and ended as `ending` says; (status, terminal as found, terminal after)."""
    master, slave = open_terminal()
    found = termios.tcgetattr(slave)

    def start():
        no_core_files()
        take_terminal()

    process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, cwd=workdir,
                               env=env, start_new_session=True, preexec_fn=start)
    try:
        read_until(master, QUESTION.encode())
        os.write(master, b"%d\r" % ENTRIES)
        if ending != "normal":
            wait_until(lambda: drain(master) is not None and records_made(workdir) >= ENDED_AFTER,
                       "never came: the first records", process=process)
            if ending == "Ctrl+C":
                os.write(master, b"\x03")
                read_until(master, PROMPT.encode())
                # The key is pressed once keltra waits for it (the interrupt key made a key):
                # what was typed before is thrown away.
                wait_until(lambda: drain(master) is not None and
                           termios.tcgetattr(slave)[6][termios.VINTR] == b"\0",
                           "never came: the wait for a key", process=process)
                os.write(master, b"x")
            else:
                process.send_signal(signal.SIGTERM)
        wait_until(lambda: drain(master) is not None and process.poll() is not None,
                   "keltra never ended")
        return process.returncode, found, termios.tcgetattr(slave)
    finally:
        end_the_rest(process, descriptors=(master, slave))


def pipe_run(command, workdir, env, ending, tmp_path):
    """keltra (`command`) with its reply piped in and its output in files, in a session of
    its own; ended as `ending` says (Ctrl+C: SIGINT for its whole process group, as the
    terminal's key sends it). Its status."""
    with open(tmp_path / "out", "wb") as out, open(tmp_path / "err", "wb") as err:
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=out, stderr=err,
                                   cwd=workdir, env=env, start_new_session=True,
                                   preexec_fn=no_core_files)
    try:
        process.stdin.write(b"%d\n" % ENTRIES)
        process.stdin.close()
        if ending != "normal":
            wait_until(lambda: records_made(workdir) >= ENDED_AFTER,
                       "never came: the first records", process=process)
            if ending == "Ctrl+C":
                os.killpg(process.pid, signal.SIGINT)
            else:
                process.send_signal(signal.SIGTERM)
        process.wait(timeout=120)
        return process.returncode
    finally:
        end_the_rest(process)


@pytest.mark.parametrize("on", ["pipe", "pty"])
@pytest.mark.parametrize("ending", ["normal", "Ctrl+C", "SIGTERM"])
@pytest.mark.parametrize("refused", list(REFUSALS))
def test_a_run_where_a_fast_path_is_refused_keeps_every_promise(workdir, tmp_path, refused,
                                                               ending, on):
    # Without a reaper, what a run in the foreground of a terminal leaves running is not
    # keltra's to end (keltra(1)): there the generator leaves nothing behind.
    leaves = not (refused == "prctl" and on == "pty")
    generator = counting_generator(tmp_path, LEAVES_A_PROCESS if leaves else "")
    mark = f"KELTRA_TEST_RUN={uuid.uuid4().hex}"
    env = environment(generator, mark)
    command = refusing(REFUSALS[refused], [str(KELTRA)])
    try:
        if on == "pty":
            status, found, after = pty_run(command, workdir, env, ending)
            assert after == found  # the terminal as found: echo, line mode and all
        else:
            status = pipe_run(command, workdir, env, ending, tmp_path)
        assert_nothing_of_the_run_left(mark)
    finally:
        for pid in processes_marked(mark.encode()):
            os.kill(pid, signal.SIGKILL)
    assert status == (-signal.SIGTERM if ending == "SIGTERM" else 0), \
        (tmp_path / "err").read_bytes() if on == "pipe" else status
    count = whole_list(workdir)
    if ending == "normal":
        assert count == ENTRIES
    else:
        assert ENDED_AFTER <= count < ENTRIES


@pytest.mark.parametrize("error", [None, "EPERM", "ENOSYS", "EINVAL"])
def test_the_start_tells_why_the_interpreter_cannot_run(workdir, tmp_path, error):
    # The search's own answer, not the last candidate's error; with the shared start refused,
    # the reason comes back through the pipe that starting the interpreter closes, as it
    # comes back in the shared memory of the fast path.
    rules = [] if error is None else [f"clone-shared:{error}"]

    def command():
        return refusing(rules, [str(KELTRA)]) if rules else [str(KELTRA)]

    not_runnable = tmp_path / "bin"
    not_runnable.mkdir()
    (not_runnable / "mysh").write_text("#!/bin/sh\n")  # found, but may not be run
    generator = counting_generator(tmp_path)
    for comspec, reason in [("/nonexistent/sh", b"No such file or directory"),
                            ("mysh", b"Permission denied")]:
        env = environment(generator, COMSPEC=comspec)
        env["PATH"] = f"{not_runnable}:{env['PATH']}"
        run = subprocess.run(command(), input=b"2\n", capture_output=True, cwd=workdir,
                             env=env, timeout=60)
        assert run.returncode == 1
        assert run.stderr == b"keltra: Illegal function call: cannot run '%s': %s\n" % (
            comspec.encode(), reason)
        assert not (workdir / "PWord.dbf").exists()
    # And a whole run the same way.
    run = subprocess.run(command(), input=b"3\n", capture_output=True, cwd=workdir,
                         env=environment(generator), timeout=60)
    assert run.returncode == 0, run.stderr
    assert whole_list(workdir) == 3


def test_no_process_at_all_is_told_at_the_first_entry_not_before_the_question(workdir,
                                                                             tmp_path):
    # The terminal's entry is loaded without a thread of its own where none can be made;
    # the interpreter, which needs a process, cannot be run, and the run says why.
    master, slave = open_terminal()
    command = refusing(["clone:EPERM"], [str(KELTRA)])
    process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, cwd=workdir,
                               env=environment(counting_generator(tmp_path)),
                               start_new_session=True, preexec_fn=take_terminal)
    try:
        read_until(master, QUESTION.encode())
        os.write(master, b"2\r")
        out = read_until(master, b"Operation not permitted")
        assert b"cannot run '/bin/sh': Operation not permitted" in out
        assert b"Out of memory" not in out
    finally:
        end_the_rest(process, descriptors=(master, slave))


def inheriting(fd):
    """For preexec_fn: keltra inherits descriptor `fd` (on /dev/null), as from a shell, or the
    child ends with 77 where the limit of open descriptors cannot reach it."""
    def start():
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard != resource.RLIM_INFINITY and hard <= fd:
            os._exit(77)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, fd + 1), hard))
        null = os.open("/dev/null", os.O_WRONLY)
        os.dup2(null, fd, inheritable=True)
        os.close(null)
    return start


def descriptors_seen(command, fd, entries, workdir, tmp_path):
    """What the generator found of descriptor `fd`, which keltra (`command`) inherited, in a
    run of `entries`: "open" or "closed" a line, an entry."""
    seen = tmp_path / "seen"
    generator = write_generator(
        tmp_path / "gen",
        "/usr/bin/python3 -c 'import os\n"
        "try:\n"
        f"    os.fstat({fd}); print(\"open\")\n"
        "except OSError:\n"
        f"    print(\"closed\")' >> {seen}\n"
        "printf 'pw1\\r\\n'\n")
    # close_fds would close the descriptor after preexec_fn.
    run = subprocess.run(command, input=b"%d\n" % entries, capture_output=True, cwd=workdir,
                         env=environment(generator), preexec_fn=inheriting(fd),
                         close_fds=False, timeout=60)
    if run.returncode == 77:
        pytest.skip(f"descriptors up to {fd} cannot be opened here")
    assert run.returncode == 0, run.stderr
    return seen.read_text()


@pytest.mark.parametrize("refused", [None, "close_range"])
@pytest.mark.parametrize("inherited", [3, 4, 1500])
def test_the_interpreter_gets_no_inherited_descriptor(workdir, tmp_path, refused, inherited):
    command = [str(KELTRA)]
    if refused is not None:
        command = refusing(REFUSALS[refused], command)
    # At the first start, which looks how the child is made, and at the later ones.
    assert descriptors_seen(command, inherited, 3, workdir, tmp_path) == "closed\n" * 3


# Without /proc too: the interpreter's group is looked at by the system's knowledge of it
# alone, and the descriptors are closed up to the limit of open descriptors.
def test_without_a_reaper_and_without_proc_what_is_left_is_ended(workdir, tmp_path):
    generator = counting_generator(tmp_path, LEAVES_A_PROCESS)
    mark = f"KELTRA_TEST_RUN={uuid.uuid4().hex}"
    command = without_proc(refusing(REFUSALS["prctl"], [str(KELTRA)]))
    try:
        with open(tmp_path / "out", "wb") as out, open(tmp_path / "err", "wb") as err:
            run = subprocess.run(command, input=b"3\n", stdout=out, stderr=err, cwd=workdir,
                                 env=environment(generator, mark), timeout=60)
        assert_nothing_of_the_run_left(mark)
    finally:
        for pid in processes_marked(mark.encode()):
            os.kill(pid, signal.SIGKILL)
    assert run.returncode == 0, (tmp_path / "err").read_bytes()
    assert whole_list(workdir) == 3


def test_without_close_range_and_without_proc_no_descriptor_is_inherited(workdir, tmp_path):
    command = without_proc(refusing(REFUSALS["close_range"], [str(KELTRA)]))
    assert descriptors_seen(command, 1500, 2, workdir, tmp_path) == "closed\n" * 2

# SPDX-License-Identifier: MIT
"""The capture is read as it stood when the command interpreter ended: what a leftover writes
into it while it is being ended never reaches the list. In a folder the user cannot write,
where the capture found there is used, a writer left by a killed run that grows it makes the
run stop with the reason, never gives a password, and never keeps the run going without end."""

import os
import re
import subprocess

from conftest import KELTRA, counting_generator
from helpers import record
import test_blocked_output
from test_blocked_output import NOBODY
from test_other_writers import writer_left_by_a_killed_run

programs_for_nobody = test_blocked_output.programs_for_nobody  # a fixture


def test_what_a_leftover_writes_while_it_is_ended_never_reaches_the_list(workdir, tmp_path):
    # The leftover writes into the capture when it is asked to end (SIGTERM), and ends only
    # when killed; the generator ends once the leftover is ready for that.
    ready = tmp_path / "ready"
    generator = counting_generator(
        tmp_path, f"sh -c 'trap \"echo leftover\" TERM; touch {ready}; "
        "while :; do sleep 0.01; done' &\n"
        f"while [ ! -e {ready} ]; do sleep 0.001; done; rm {ready}")
    env = dict(os.environ, PATH=f"{generator}:/usr/bin:/bin", ASAN_OPTIONS="detect_leaks=0")
    env.pop("COMSPEC", None)
    done = subprocess.run([str(KELTRA)], input=b"3\n", capture_output=True, cwd=workdir,
                          env=env, timeout=60)
    assert (done.returncode, done.stderr) == (0, b"")
    assert (workdir / "PWord.dbf").read_bytes() == \
        record(1, b"pw1") + record(2, b"pw2") + record(3, b"pw3")


def test_a_writer_left_in_a_folder_the_user_cannot_write_stops_the_next_run(
        programs_for_nobody):
    top = programs_for_nobody
    work = top / "work"
    os.chown(work, 0, 0)
    work.chmod(0o755)  # nobody may not make or remove a name in it
    for name in ("PWTemp.txt", "PWord.dbf"):
        (work / name).write_bytes(b"")
        os.chown(work / name, NOBODY, NOBODY)
        (work / name).chmod(0o600)
    (top / "endless").mkdir()
    counting = counting_generator(top / "counting")
    for made in (top / "endless", top / "counting", counting, top / "counting" / "counter"):
        os.chown(made, NOBODY, NOBODY)
    as_nobody = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                 str(top / "keltra")]

    def environment(generator):
        return {"PATH": f"{generator}:{top}:/usr/bin:/bin", "ASAN_OPTIONS": "detect_leaks=0"}

    # With no other writer, a run there goes as anywhere.
    alone = subprocess.run(as_nobody, input=b"1\n", capture_output=True, cwd=work,
                           env=environment(counting), timeout=60)
    assert (alone.returncode, alone.stderr) == (0, b"")
    assert (work / "PWord.dbf").read_bytes() == record(1, b"pw1")

    with writer_left_by_a_killed_run(as_nobody, work, top / "endless", environment):
        second = subprocess.run(as_nobody, input=b"3\n", capture_output=True, cwd=work,
                                env=environment(counting), timeout=60)
        assert second.returncode == 1
        # Told by the writer's descriptor where /proc shows it, else by what it wrote.
        assert re.fullmatch(rb"keltra: Path/File access error: PWTemp\.txt (grew|is open for "
                            rb"writing in) .*another program.*\n", second.stderr), second.stderr
        assert (work / "PWord.dbf").read_bytes() == record(1, b"pw1")

# SPDX-License-Identifier: MIT
"""keltra run whole, with piped input and redirected output, in a fresh directory."""

import os
import re
import shutil
import subprocess

import pytest

from conftest import KELTRA, RP, counting_generator, printf_generator, run_keltra
from helpers import BANNER, QUESTION, number_field, record, record_pattern, without_proc


def test_three_entries_transcript_and_list_file(workdir, tmp_path):
    run = run_keltra(workdir, b"3\n", counting_generator(tmp_path))
    assert run.status == 0, run.stderr
    assert run.list_file == record(1, b"pw1") + record(2, b"pw2") + record(3, b"pw3")
    lines = run.lines
    assert lines[:2] == BANNER[:2]
    assert lines[4:6] == ["", ""]
    assert lines[6:] == [
        QUESTION + "3",
        "Creating New Password:", " 1 : pw1     ", "Writing  1 :pw1     ",
        "Creating New Password:", " 2 : pw2     ", "Writing  2 :pw2     ",
        "Creating New Password:", " 3 : pw3     ", "Writing  3 :pw3     ",
        "PWord.dbf Created.",
        "and placed in the current directory.",
        "",
    ]
    assert not re.search(rb"\x1b", run.stdout), "no control sequences when redirected"


def test_the_bundled_generator_is_found_beside_keltra(workdir):
    env = {"PATH": "/usr/bin:/bin"}
    run = run_keltra(workdir, b"2\r\n", env=env)
    assert run.status == 0, run.stderr
    records = run.list_file.splitlines(keepends=True)
    assert len(records) == 2
    for number, line in enumerate(records, start=1):
        match = record_pattern().fullmatch(line)
        assert match and match.group(1) == number_field(number).encode(), line
        assert b'"' not in match.group(2) and b"," not in match.group(2)


def test_the_bundled_generator_is_found_beside_keltra_also_without_proc(workdir):
    # /proc hidden under an empty file system, in a mount namespace of keltra's own.
    run = subprocess.run(without_proc(["/bin/sh", "-c", '! test -e /proc/self/exe && exec "$0"',
                                       str(KELTRA)]),
                         input=b"1\n", capture_output=True, cwd=workdir,
                         env={"PATH": "/usr/bin:/bin"}, timeout=60)
    assert run.returncode == 0, run.stderr
    match = record_pattern().fullmatch((workdir / "PWord.dbf").read_bytes())
    assert match and match.group(1) == number_field(1).encode()


def test_a_rejected_reply_is_asked_for_again(workdir, tmp_path):
    run = run_keltra(workdir, b"two\r\n1,2\n40000\n2\n", counting_generator(tmp_path))
    assert run.status == 0
    assert run.lines[6:19] == [
        QUESTION + "two", "", "Redo from start",
        "? 1,2", "", "Redo from start",
        "? 40000", "", "Overflow", "Redo from start",
        "? 2",
        "Creating New Password:", " 1 : pw1     ",
    ]
    assert run.list_file == record(1, b"pw1") + record(2, b"pw2")


def test_zero_negative_and_empty_replies_make_one_entry(workdir, tmp_path):
    generator = printf_generator(tmp_path / "gen", b"abc\r\n")
    for reply in (b"0\n", b"-5\n", b"\n", b"   \n", b"&HFFFF\n"):
        (workdir / "PWord.dbf").unlink(missing_ok=True)
        run = run_keltra(workdir, reply, generator)
        assert run.status == 0, reply
        assert run.list_file == record(1, b"abc"), reply


def test_1000_makes_999_entries(workdir, tmp_path):
    generator = printf_generator(tmp_path / "gen", b"Ab3defgh\r\n")
    run = run_keltra(workdir, b"1000\n", generator)
    assert run.status == 0, run.stderr
    expected = b"".join(record(n, b"Ab3defgh") for n in range(1, 1000))
    assert run.list_file == expected
    assert run.list_file.endswith(record(999, b"Ab3defgh"))
    assert run.lines[-4:] == ["Writing 999:Ab3defgh", "PWord.dbf Created.",
                              "and placed in the current directory.", ""]


def test_two_runs_append_each_numbered_from_one(workdir, tmp_path):
    generator = printf_generator(tmp_path / "gen", b"xyz\r\n")
    run_keltra(workdir, b"2\n", generator)
    run = run_keltra(workdir, b"1\n", generator)
    assert run.list_file == record(1, b"xyz") + record(2, b"xyz") + record(1, b"xyz")


# A list file as it was found, and as one run of one entry leaves it: the record follows
# the last byte that is not an end-of-file mark (26), on a line of its own; nothing that
# is there is overwritten but a run of marks at the end.
NEW = record(1, b"xyz")
LIST_FILES_FOUND = {
    "an end mark at the end": (record(1, b"old") + b"\x1a", record(1, b"old") + NEW),
    "300 end marks at the end": (record(1, b"old") + b"\x1a" * 300,
                                 record(1, b"old") + NEW + b"\x1a" * (300 - len(NEW))),
    "an end mark inside data": (b"notes\x1amore notes\r\n", b"notes\x1amore notes\r\n" + NEW),
    "end marks before and after data": (b"X\x1a\x1aY\x1a", b"X\x1a\x1aY\r\n" + NEW),
    "a last line without its line end": (b"last line", b"last line\r\n" + NEW),
    "a last line ended by a line feed": (b"last line\n", b"last line\n" + NEW),
    "empty": (b"", NEW),
}


@pytest.mark.parametrize("case", LIST_FILES_FOUND)
def test_a_record_follows_the_data_on_a_line_of_its_own(workdir, tmp_path, case):
    found, left = LIST_FILES_FOUND[case]
    (workdir / "PWord.dbf").write_bytes(found)
    run = run_keltra(workdir, b"1\n", printf_generator(tmp_path / "gen", b"xyz\r\n"))
    assert run.status == 0, run.stderr
    assert run.list_file == left


def test_a_missing_generator_records_nothing_and_fails(workdir, tmp_path):
    alone = tmp_path / "alone"  # keltra without RP.COM beside it
    alone.mkdir()
    shutil.copy2(KELTRA, alone / "keltra")
    (workdir / "PWord.dbf").write_bytes(record(1, b"kept"))
    run = run_keltra(workdir, b"2\n", env={"PATH": "/usr/bin:/bin"}, keltra=alone / "keltra")
    assert run.status == 1
    assert b"keltra: No usable password from RP.COM" in run.stderr
    assert run.list_file == record(1, b"kept")


def test_created_files_are_for_the_owner_alone(workdir, tmp_path):
    run = run_keltra(workdir, b"1\n", printf_generator(tmp_path / "gen", b"abc\r\n"))
    assert run.status == 0
    for name in ("PWord.dbf", "PWTemp.txt"):
        assert os.stat(workdir / name).st_mode & 0o777 == 0o600, name


def test_input_ending_before_the_reply_is_a_failure(workdir, tmp_path):
    run = run_keltra(workdir, b"", printf_generator(tmp_path / "gen", b"abc\r\n"))
    assert run.status == 1
    assert b"keltra: Input past end of file" in run.stderr
    assert not (workdir / "PWord.dbf").exists()


def test_comspec_names_the_interpreter(workdir, tmp_path):
    shell = tmp_path / "myshell"
    shell.write_text('#!/bin/sh\n[ "$1" = "-c" ] && printf "viaComspec\\r\\n" > PWTemp.txt\n')
    shell.chmod(0o755)
    run = run_keltra(workdir, b"1\n", env={"COMSPEC": str(shell)})
    assert run.status == 0, run.stderr
    assert run.list_file == record(1, b"viaComsp")


def test_bundled_generator_output():
    import subprocess
    out = subprocess.run([str(RP)], capture_output=True, check=True).stdout
    assert re.fullmatch(rb"[!-~]{8}\r\n", out), out

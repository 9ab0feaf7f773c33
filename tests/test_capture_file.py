# SPDX-License-Identifier: MIT
"""Reading the capture file back on the real binary: a capture of any size is read in the
same little room, and the break key stops the reading. Every case runs in a fresh
directory."""

import resource
import signal
import subprocess
import time

import pytest

from conftest import KELTRA, printf_generator, run_keltra, write_generator
from helpers import RECORD_LENGTH, record, wait_until

SANITIZED = b"__asan_init" in KELTRA.read_bytes()


@pytest.mark.skipif(SANITIZED, reason="the sanitizers need more address space than the limit")
@pytest.mark.file_size_limit(520 << 20)  # the capture of 512 MiB and its last line
def test_a_capture_larger_than_the_memory_limit_is_read(workdir, tmp_path):
    generator = write_generator(
        tmp_path / "gen",
        "head -c 536870912 /dev/zero | tr '\\000' a; printf '\\r\\nlast\\r\\n'\n")
    limit = 256 * 1024 * 1024

    def limit_memory():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    run = run_keltra(workdir, b"1\n", generator, preexec_fn=limit_memory)
    assert run.status == 0, run.stderr
    assert run.list_file == record(1, b"last")
    assert run.lines[-7:-4] == ["Creating New Password:", "Creating New Password:",
                                " 1 : last    "]


@pytest.mark.file_size_limit(None)  # 16 GiB, sparse: it takes no room
def test_the_break_key_stops_the_reading_of_a_huge_capture(workdir, tmp_path):
    started = tmp_path / "started"
    generator = write_generator(tmp_path / "gen",
                                f"truncate -s 16G PWTemp.txt && touch {started}\n")
    environment = {"PATH": f"{generator}:/usr/bin:/bin"}
    keltra = subprocess.Popen([str(KELTRA)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=workdir, env=environment)
    keltra.stdin.write(b"1\n")
    keltra.stdin.flush()
    wait_until(started.exists, "the generator never ran", timeout=30)
    time.sleep(0.5)  # keltra is reading the 16 GiB of zero bytes now
    keltra.send_signal(signal.SIGINT)
    out, err = keltra.communicate(timeout=10)
    assert keltra.returncode == 0, err
    assert out.endswith(b"*Break*")
    assert not (workdir / "PWord.dbf").exists()


# What generators write, lines ended by line feeds, and the password that counts: the last
# item, each line an item.
LINE_FEED_CASES = [
    (b"Password:\nk7Qz!mPa\n", b"k7Qz!mPa", 2),
    (b"abc\ndef\n", b"def", 2),
    (b"Ab3dEf7h\nXy9zQw2e\nMn4pRs6t\n", b"Mn4pRs6t", 3),  # as pwgen -s 8 3 writes
    (b"one\n\rtwo\r\n", b"two", 2),
]


@pytest.mark.parametrize("output, password, items", LINE_FEED_CASES)
def test_a_line_feed_ends_a_line_of_the_capture_file(workdir, tmp_path, output, password,
                                                      items):
    run = run_keltra(workdir, b"1\n", printf_generator(tmp_path / "gen", output))
    assert run.status == 0, run.stderr
    assert run.list_file == record(1, password)
    assert run.lines.count("Creating New Password:") == items


# What generators of non-ASCII words write, and what the password field holds: 8 bytes, never
# a broken character; bytes that are not UTF-8 as they are.
NON_ASCII_CASES = [
    ("Abcdefg\N{LATIN SMALL LETTER O WITH DIAERESIS}\n".encode(), b"Abcdefg "),
    ("emintim\N{LATIN SMALL LETTER A WITH DIAERESIS}\n".encode(), b"emintim "),
    ("Abcdef\N{EURO SIGN}\n".encode(), b"Abcdef  "),
    ("Abcde\N{KEY}\n".encode(), b"Abcde   "),
    ("Abcd\N{KEY}x\n".encode(), "Abcd\N{KEY}".encode()),
    (b"Abcdefg\xc3\n", b"Abcdefg\xc3"),  # not UTF-8: kept as it is
    (b"Abcdefg\xe9\n", b"Abcdefg\xe9"),
]


@pytest.mark.parametrize("output, field", NON_ASCII_CASES)
def test_the_password_field_never_ends_inside_a_character(workdir, tmp_path, output, field):
    run = run_keltra(workdir, b"1\n", printf_generator(tmp_path / "gen", output))
    assert run.status == 0, run.stderr
    assert run.list_file == record(1, field)
    assert len(run.list_file) == RECORD_LENGTH
    shown = run.stdout.split(b"\r\n")
    assert b" 1 : " + field in shown and b"Writing  1 :" + field in shown, "as the field holds it"

# SPDX-License-Identifier: MIT
"""The commands keltra(1) gives for reading the list, run on real lists made by keltra, with
the bundled RP.COM and with a generator of the worst passwords a reader can meet: each tool
reads every record exactly, whatever a reader left to guess would make of it (a test
asserts what the named commands give, never what a heuristic of another program guesses);
LibreOffice reads the list as text columns with the README's filter options. Also the
manual's wrapper for a generator whose passwords the item rules would change, under every
POSIX shell at hand. Each is shown once: in the manual, not again in the README."""

import csv
import html
import importlib.util
import json
import random
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import ROOT, run_keltra, write_generator
from helpers import record, record_pattern

README = (ROOT / "README.md").read_text()
MANUAL_SOURCE = (ROOT / "man" / "keltra.1").read_text()
# What the roff escapes of the manual's examples stand for.
ROFF_ESCAPES = {"\\(aq": "'", "\\(dq": '"', "\\-": "-", "\\e": "\\", "\\(ga": "`",
                "\\(ha": "^", "\\(ti": "~"}


def unescaped(roff: str) -> str:
    return re.sub("|".join(re.escape(escape) for escape in ROFF_ESCAPES),
                  lambda m: ROFF_ESCAPES[m.group()], roff)


# The manual's blocks shown as they are (between .nf and .fi), as they read.
MANUAL_BLOCKS = [unescaped(block) for block in
                 re.findall(r"^\.nf\n(.*?)^\.fi$", MANUAL_SOURCE, re.S | re.M)]


def manual_block(first_line: str) -> str:
    """The block of keltra(1) that holds the line `first_line`, from that line to the
    block's end."""
    for block in MANUAL_BLOCKS:
        lines = block.splitlines()
        if first_line in lines:
            return "\n".join(lines[lines.index(first_line):]).strip() + "\n"
    raise AssertionError(f"keltra(1) has no example with the line: {first_line}")


def in_manual(command: str) -> str:
    assert any(command in block for block in MANUAL_BLOCKS), \
        f"keltra(1) does not show: {command}"
    return command


def in_readme(command: str) -> str:
    assert command in README, f"the README does not show: {command}"
    return command


def without_comments(script: str) -> str:
    lines = [re.sub(r"\s+# .*$", "", line) for line in script.splitlines()
             if not line.startswith("# ")]
    return "\n".join(lines)


def blanks_as_one(text: str) -> str:
    return " ".join(text.split())


# Passwords that a reader guessing at types, empty values or nested keys may take for
# something else.
WORST = [".", "..", "a.", "abc.", "abcdefg.", ".x", "a..b", "NA", "NULL", "null", "none", "n/a", "N/A",
         "#N/A", "-", "007", "00000007", "12345678", "1e5", "1.5e+100", "0x1F", "0b101", "-Inf",
         "NaN", "#N/A N/A", "-1.#QNAN", "true", "False", "=1+1", "+1", "@A1", "a|b", "x y",
         "'quoted", "`cmd`", "\\n"]


@pytest.fixture(scope="module")
def lists(tmp_path_factory):
    """Lists made by keltra: with the bundled RP.COM, found beside it, a short one of 3
    records and a long one of two runs (5 and 120 entries, so numbers repeat and reach 100);
    with a generator writing the WORST passwords in turn, a list of those, and one of each
    alone (where the first record is all a guessing reader has). Each with the (number,
    password) pairs its bytes hold."""
    made = {}
    worst = tmp_path_factory.mktemp("worst-generator")
    for n, password in enumerate(WORST, start=1):
        (worst / f"{n}").write_bytes(password.encode() + b"\r\n")
    (worst / "counter").write_text("0")
    generator = write_generator(
        worst / "gen", f'n=$(($(cat {worst}/counter) + 1)); echo $n > {worst}/counter\n'
        f'cat {worst}/$n\n')
    runs = [("short", [b"3\n"], None), ("long", [b"5\n", b"120\n"], None),
            ("worst", [b"%d\n" % len(WORST)], generator)]
    for name, replies, generator_dir in runs:
        directory = tmp_path_factory.mktemp(name)
        for reply in replies:
            run = run_keltra(directory, reply, generator_dir, env=None if generator_dir else
                             {"PATH": "/usr/bin:/bin"})
            assert run.status == 0, run.stderr
        data = (directory / "PWord.dbf").read_bytes()
        records = [record_pattern(rb'[^"]{8}').fullmatch(line)
                   for line in data.splitlines(keepends=True)]
        assert all(records)
        pairs = [(r.group(1).decode(), r.group(2).decode()) for r in records]
        made[name] = (directory, pairs)
    assert [password.rstrip() for _, password in made["worst"][1]] == WORST
    # Each worst password alone, and first.
    for n, password in enumerate(WORST):
        directory = tmp_path_factory.mktemp(f"first{n}")
        field = (password + " " * 8)[:8]
        (directory / "PWord.dbf").write_bytes(record(1, field.encode()) + record(2, b"x"))
        made[f"first{n}"] = (directory, [(" 1 ", field), (" 2 ", "x       ")])
    # Passwords of digits alone, which a reader guessing types takes for numbers.
    directory = tmp_path_factory.mktemp("digits")
    (directory / "PWord.dbf").write_bytes(record(1, b"00000007") + record(2, b"12345678"))
    made["digits"] = (directory, [(" 1 ", "00000007"), (" 2 ", "12345678")])
    return made


LISTS = ["short", "long", "worst", "digits"] + [f"first{n}" for n in range(len(WORST))]


def tool(name, installed_by="make test"):
    if shutil.which(name) is None:
        pytest.skip(f"{name} is not installed ({installed_by} installs it)")
    return name


@pytest.mark.parametrize("name", LISTS)
def test_python_csv_reader_reads_every_record(lists, name):
    directory, pairs = lists[name]
    script = manual_block("python3 -c 'import csv")
    run = subprocess.run(["/bin/sh", "-c", script], cwd=directory, capture_output=True,
                         check=True, text=True)
    assert run.stdout.splitlines() == [f"{int(n)} {p}" for n, p in pairs]
    with open(directory / "PWord.dbf", newline="", encoding="latin-1") as list_file:
        assert [tuple(row) for row in csv.reader(list_file)] == pairs


@pytest.mark.parametrize("name", LISTS)
def test_pandas_reads_every_record_as_text(lists, name):
    directory, pairs = lists[name]
    if importlib.util.find_spec("pandas") is None:
        pytest.skip("pandas is not installed (make test-all installs python3-pandas)")
    script = manual_block("python3 -c 'import pandas")
    # Debian's python3, whose pandas make test-all installs.
    run = subprocess.run(["/bin/sh", "-c", script], cwd=directory, capture_output=True,
                         check=True, text=True, env={"PATH": "/usr/bin:/bin"})
    assert run.stdout.splitlines() == [f"{int(n)} {p}" for n, p in pairs]


@pytest.mark.parametrize("name", LISTS)
def test_miller_with_implicit_header(lists, name):
    directory, pairs = lists[name]
    command = in_manual(f"{tool('mlr')} -S --icsv --implicit-csv-header --ojson label "
                        "number,password PWord.dbf")
    run = subprocess.run(command, shell=True, cwd=directory, capture_output=True, check=True)
    rows = json.loads(run.stdout)
    assert [(row["number"], row["password"]) for row in rows] == pairs


@pytest.mark.parametrize("name", LISTS)
def test_csvlook_without_header_or_guessing(lists, name):
    directory, pairs = lists[name]
    command = in_manual(f"{tool('csvlook')} -H -I --blanks -d , PWord.dbf")
    run = subprocess.run(command, shell=True, cwd=directory, capture_output=True, check=True,
                         text=True)
    # The table csvlook draws of the records as they are, each cell padded to its column.
    width = [max([1] + [len(pair[column]) for pair in pairs]) for column in (0, 1)]
    table = [("a", "b"), ("-" * width[0], "-" * width[1])] + pairs
    assert run.stdout.splitlines() == [
        f"| {n.ljust(width[0])} | {p.ljust(width[1])} |" for n, p in table]


@pytest.mark.parametrize("name", LISTS)
def test_sqlite_import_into_a_created_table(lists, name, tmp_path):
    directory, pairs = lists[name]
    database = tmp_path / "passwords.db"
    command = in_manual(f"{tool('sqlite3')} passwords.db 'CREATE TABLE list(number TEXT, "
                        "password TEXT)' \\\n  '.import --csv PWord.dbf list'")
    subprocess.run(command.replace("passwords.db", str(database)), shell=True, cwd=directory,
                   check=True)
    rows = subprocess.run(["sqlite3", "-json", str(database),
                           "SELECT number, password FROM list ORDER BY rowid"],
                          capture_output=True, check=True).stdout
    assert [(row["number"], row["password"]) for row in json.loads(rows)] == pairs


def test_the_wrapper_passes_on_only_whole_passwords(workdir, tmp_path):
    # mygen writes, run after run, passwords that keltra's item rules would change or
    # refuse, and then a whole one.
    outputs = ["ab,cdefg", '"quoted"', "=Abc1234", "-Abc1234", " Abc1234", "Ab\tc1234",
               'Ab"c1234', "AbcdefgXYZ", "Aböcdefg", "Good1234"]
    counter = tmp_path / "counter"
    counter.write_text("0")
    cases = " ".join("'" + text.replace("'", "'\\''") + "'" for text in outputs)
    generators = tmp_path / "bin"
    write_generator(generators, manual_block("#!/bin/sh").split("\n", 1)[1])
    mygen = generators / "mygen"
    mygen.write_text(f"#!/bin/sh\nn=$(($(cat {counter}) + 1)); echo $n > {counter}\n"
                     f'set -- {cases}; eval "printf \'%s\\r\\n\' \\"\\${{$n}}\\""\n')
    mygen.chmod(0o755)
    run = run_keltra(workdir, b"1\n", generators)
    assert run.status == 0, run.stderr
    assert run.list_file == record(1, b"Good1234")
    assert counter.read_text().strip() == str(len(outputs))


def test_a_generator_unwrapped_has_its_passwords_changed(workdir, tmp_path):
    # What the README says the item rules make of such output.
    cases = [
        (b"ab,cdefg\r\n", b"cdefg"),
        (b'"qu,ot"ed\r\n', b"ed"),
        (b'"qu,oted"\r\n', b"qu,oted"),
        (b"   Abc1234\r\n", b"Abc1234"),
        (b"Abcdefgh1234\r\n", b"Abcdefgh"),
    ]
    for output, password in cases:
        (workdir / "PWord.dbf").unlink(missing_ok=True)
        escaped = "".join(f"\\{byte:03o}" for byte in output)
        run = run_keltra(workdir, b"1\n",
                         write_generator(tmp_path / "gen", f"printf '{escaped}'\n"))
        assert run.status == 0, output
        assert run.list_file == record(1, password), output


def test_the_commands_and_the_wrapper_are_shown_once_and_lint_clean(tmp_path):
    # In the manual, which is installed; the README points there instead of showing them
    # again.
    for first_line in ("python3 -c 'import csv", "#!/bin/sh",
                       "mlr -S --icsv --implicit-csv-header --ojson label number,password"
                       " PWord.dbf", "csvlook -H -I --blanks -d , PWord.dbf"):
        manual_block(first_line)
        assert first_line not in README.splitlines(), first_line
    if shutil.which("shellcheck") is None:
        pytest.skip("shellcheck is not installed (make test installs it)")
    wrapper = tmp_path / "RP.COM"
    wrapper.write_text(manual_block("#!/bin/sh"))
    checked = subprocess.run(["shellcheck", "-s", "sh", str(wrapper)], capture_output=True,
                             text=True)
    assert checked.returncode == 0, checked.stdout


def whole(first_line: bytes) -> bool:
    """Whether the README's wrapper passes on this first line (its CR of a CR LF taken off)."""
    return (first_line != b"" and len(first_line) <= 8
            and not any(b < 32 or b == 127 or b in b',"' for b in first_line)
            and first_line[:1] not in (b"=", b"+", b"-", b"@", b" "))


@pytest.mark.parametrize("shell", ["dash", "bash", "mksh", "posh"])
def test_the_wrapper_under_every_posix_shell(shell, tmp_path):
    # mygen writes, run after run, outputs of one to three lines of random bytes (NUL, which
    # no shell keeps, left out) with LF or CR LF line ends; the wrapper must pass on exactly
    # the first line of the first output whose first line is whole, and ask again otherwise.
    path = shutil.which(shell)
    if path is None:
        pytest.skip(f"{shell} is not installed (make test installs it)")
    rng = random.Random(17)
    alphabet = bytes(range(1, 128))
    outputs = []
    for _ in range(300):
        end = rng.choice([b"\n", b"\r\n", b""])
        lines = [bytes(rng.choice(alphabet) for _ in range(rng.randint(0, 9)))
                 for _ in range(rng.randint(1, 3))]
        outputs.append(end.join(lines) + end)
    for n, output in enumerate(outputs, start=1):
        (tmp_path / f"out{n}").write_bytes(output)
    (tmp_path / "counter").write_text("0")
    generators = tmp_path / "bin"
    generators.mkdir()
    (generators / "mygen").write_text(
        f'#!/bin/sh\nn=$(($(cat {tmp_path}/counter) + 1)); echo $n > {tmp_path}/counter\n'
        f'cat {tmp_path}/out$n\n')
    (generators / "mygen").chmod(0o755)
    wrapper = tmp_path / "RP.COM"
    wrapper.write_text(manual_block("#!/bin/sh"))

    def first_line(output: bytes) -> bytes:
        line = output.split(b"\n", 1)[0]
        # A shell's $(...) drops the line ends that end the output.
        return line[:-1] if line.endswith(b"\r") else line

    expected = []
    at = 0
    while True:
        rest = [i for i in range(at, len(outputs)) if whole(first_line(outputs[i]))]
        if not rest:
            break
        expected.append((first_line(outputs[rest[0]]), rest[0] + 1))
        at = rest[0] + 1
    assert len(expected) > 20, "the outputs give the wrapper enough to pass on"
    environment = {"PATH": f"{generators}:/usr/bin:/bin"}
    for password, asked in expected:
        run = subprocess.run([path, str(wrapper)], capture_output=True, env=environment,
                             timeout=60)
        assert (run.returncode, run.stdout) == (0, password + b"\r\n"), run.stderr
        assert (tmp_path / "counter").read_text().strip() == str(asked)


def spreadsheet_cells(fods: Path):
    """The cells of a flat OpenDocument spreadsheet, row by row: (value type, text)."""
    text = fods.read_text()
    rows = []
    for row in re.findall(r"<table:table-row[^>]*>(.*?)</table:table-row>", text, re.S):
        cells = []
        for attributes, shown in re.findall(
                r"<table:table-cell([^>]*)>\s*<text:p>(.*?)</text:p>", row, re.S):
            kind = re.search(r'office:value-type="(\w+)"', attributes).group(1)
            shown = re.sub(r'<text:s text:c="(\d+)"/>', lambda m: " " * int(m.group(1)), shown)
            cells.append((kind, html.unescape(shown.replace("<text:s/>", " "))))
        rows.append(cells)
    return rows


@pytest.mark.test_all  # LibreOffice alone is 439 MB installed
@pytest.mark.parametrize("name", ["short", "worst"])
def test_libreoffice_opens_the_list_as_text_columns(lists, name, tmp_path):
    directory, pairs = lists[name]
    soffice = tool("soffice", "make test-all")
    environment = {"HOME": str(tmp_path), "PATH": "/usr/bin:/bin"}
    work = tmp_path / "work"
    work.mkdir()
    shutil.copy(directory / "PWord.dbf", work / "PWord.dbf")
    # By its own name the list is taken for a dBASE file: nothing is converted.
    subprocess.run([soffice, "--headless", "--convert-to", "fods", "PWord.dbf"], cwd=work,
                   env=environment, capture_output=True, timeout=300)
    assert not (work / "PWord.fods").exists()
    # Copied to a .csv name and read with the README's filter options, every cell is text,
    # exactly as the record holds it.
    in_readme("cp PWord.dbf passwords.csv")
    options = in_readme('--infilter="CSV:44,34,76,1,1/2/2/2"').split('"')[1]
    shutil.copy(work / "PWord.dbf", work / "passwords.csv")
    subprocess.run([soffice, "--headless", f"--infilter={options}", "--convert-to", "fods",
                    "passwords.csv"], cwd=work, env=environment, capture_output=True,
                   check=True, timeout=300)
    assert spreadsheet_cells(work / "passwords.fods") == [
        [("string", number), ("string", password)] for number, password in pairs]


@pytest.mark.parametrize("mygen", [
    "echo 'a,b'",
    # Passwords of 12 characters, as pwgen -s 12 writes them: the wrapper cuts none.
    "LC_ALL=C tr -dc A-Za-z0-9 < /dev/urandom | head -c 12; echo",
])
def test_the_wrapper_gives_up_after_1000_tries_and_keltra_says_so(workdir, tmp_path, mygen):
    generators = write_generator(tmp_path / "bin", manual_block("#!/bin/sh").split("\n", 1)[1])
    (generators / "mygen").write_text(f"#!/bin/sh\n{mygen}\n")
    (generators / "mygen").chmod(0o755)
    run = run_keltra(workdir, b"1\n", generators)
    assert run.status == 1
    assert run.stderr == (b"RP.COM: mygen wrote no usable password in 1000 tries\n"
                          b"keltra: No usable password from RP.COM: RP.COM wrote nothing "
                          b"(the command interpreter's exit status 1)\n")
    list_file = workdir / "PWord.dbf"
    assert not list_file.exists() or list_file.read_bytes() == b"", "no record"

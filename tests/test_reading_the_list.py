"""The README's "Reading the list" commands, run on real lists made with the bundled RP.COM:
each tool reads every record exactly, where guessing readers go wrong. Also the README's
wrapper for a generator whose passwords the item rules would change."""

import csv
import io
import json
import re
import shutil
import subprocess
import textwrap

import pytest

from conftest import KELTRA, ROOT, record, run_keltra, write_generator

README = (ROOT / "README.md").read_text()


def readme_block(first_line: str) -> str:
    """The indented code block of the README that begins with `first_line`."""
    lines = README.splitlines()
    start = lines.index("    " + first_line)
    block = []
    for line in lines[start:]:
        if not line.startswith("    "):
            break
        block.append(line)
    return textwrap.dedent("\n".join(block)).strip() + "\n"


def in_readme(command: str) -> str:
    assert command in README, f"the README does not show: {command}"
    return command


def without_comments(script: str) -> str:
    lines = [re.sub(r"\s+# .*$", "", line) for line in script.splitlines()
             if not line.startswith("# ")]
    return "\n".join(lines)


def blanks_as_one(text: str) -> str:
    return " ".join(text.split())


@pytest.fixture(scope="module")
def lists(tmp_path_factory):
    """Lists made by keltra with the bundled RP.COM, found beside it: a short one of 3
    records and a long one of two runs (5 and 120 entries, so numbers repeat and reach 100),
    each with the (number, password) pairs its bytes hold."""
    made = {}
    for name, replies in (("short", [b"3\n"]), ("long", [b"5\n", b"120\n"])):
        directory = tmp_path_factory.mktemp(name)
        for reply in replies:
            run = run_keltra(directory, reply, env={"PATH": "/usr/bin:/bin"})
            assert run.status == 0, run.stderr
        data = (directory / "PWord.dbf").read_bytes()
        records = [data[i:i + 18] for i in range(0, len(data), 18)]
        assert all(r.endswith(b'"\r\n') for r in records)
        pairs = [(r[1:4].decode(), r[7:15].decode()) for r in records]
        made[name] = (directory, pairs)
    return made


def tool(name):
    if shutil.which(name) is None:
        pytest.skip(f"{name} is not installed (make test installs it)")
    return name


@pytest.mark.parametrize("name", ["short", "long"])
def test_python_csv_reader_reads_every_record(lists, name):
    directory, pairs = lists[name]
    script = readme_block("python3 -c 'import csv")
    run = subprocess.run(["/bin/sh", "-c", script], cwd=directory, capture_output=True,
                         check=True, text=True)
    assert run.stdout.splitlines() == [f"{int(n)} {p}" for n, p in pairs]
    with open(directory / "PWord.dbf", newline="", encoding="latin-1") as list_file:
        assert [tuple(row) for row in csv.reader(list_file)] == pairs


def test_sniffing_guesses_wrong_on_a_short_list(lists):
    # What the README warns of: the blank taken as the delimiter.
    directory, pairs = lists["short"]
    text = (directory / "PWord.dbf").read_text(encoding="latin-1")
    dialect = csv.Sniffer().sniff(text)
    assert dialect.delimiter == " "
    assert [tuple(row) for row in csv.reader(io.StringIO(text), dialect)] != pairs


@pytest.mark.parametrize("name", ["short", "long"])
def test_miller_with_implicit_header(lists, name):
    directory, pairs = lists[name]
    command = in_readme(f"{tool('mlr')} -S --icsv --implicit-csv-header --ojson label "
                        "number,password PWord.dbf")
    run = subprocess.run(command, shell=True, cwd=directory, capture_output=True, check=True)
    rows = json.loads(run.stdout)
    assert [(row["number"], row["password"]) for row in rows] == pairs
    # Guessing, miller takes the first record for a header. Its JSON output would also split
    # a key at a dot (a first password ".8SGUjYS" makes it fail), which is not the point here.
    guessing = subprocess.run("mlr --icsv --ojson --no-auto-unflatten cat PWord.dbf",
                              shell=True, cwd=directory, capture_output=True, check=True)
    assert len(json.loads(guessing.stdout)) == len(pairs) - 1  # the first record a header


@pytest.mark.parametrize("name", ["short", "long"])
def test_csvlook_without_header_or_guessing(lists, name):
    directory, pairs = lists[name]
    command = in_readme(f"{tool('csvlook')} -H -I -d , PWord.dbf")
    run = subprocess.run(command, shell=True, cwd=directory, capture_output=True, check=True,
                         text=True)
    lines = run.stdout.splitlines()
    assert re.fullmatch(r"\| a +\| b +\|", lines[0]) and lines[1].startswith("| ---")
    # A table cell is padded, so the cells are compared without their outer blanks.
    cells = [tuple(cell.strip() for cell in line.strip("|").split(" | ")) for line in lines[2:]]
    assert cells == [(n.strip(), p.strip()) for n, p in pairs]


@pytest.mark.parametrize("name", ["short", "long"])
def test_sqlite_import_into_a_created_table(lists, name, tmp_path):
    directory, pairs = lists[name]
    database = tmp_path / "passwords.db"
    command = in_readme(f"{tool('sqlite3')} passwords.db 'CREATE TABLE list(number TEXT, "
                        "password TEXT)' \\\n      '.import --csv PWord.dbf list'")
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
               'Ab"c1234', "Good1234"]
    counter = tmp_path / "counter"
    counter.write_text("0")
    cases = " ".join("'" + text.replace("'", "'\\''") + "'" for text in outputs)
    generators = tmp_path / "bin"
    write_generator(generators, readme_block("#!/bin/sh").split("\n", 1)[1])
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


def test_the_manual_shows_the_same_commands_and_wrapper():
    page = KELTRA.parent / "man" / "keltra.1"
    if not page.exists() or shutil.which("mandoc") is None:
        pytest.skip("no built man page or no mandoc (make test installs it)")
    shown = subprocess.run(["mandoc", "-T", "ascii", "-O", "width=200", str(page)],
                           capture_output=True, check=True, text=True).stdout
    shown = blanks_as_one(re.sub(r".\x08", "", shown))
    wanted = [readme_block("python3 -c 'import csv"),
              readme_block("mlr -S --icsv --implicit-csv-header --ojson label number,password"
                           " PWord.dbf"),
              readme_block("csvlook -H -I -d , PWord.dbf"),
              readme_block("sqlite3 passwords.db 'CREATE TABLE list(number TEXT, password"
                           " TEXT)' \\"),
              without_comments(readme_block("#!/bin/sh"))]
    for text in wanted:
        assert blanks_as_one(text) in shown, text

#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Times keltra against the spawn floor and a shell loop doing the same job, on this machine,
in one run, and prints medians and then ratios against the goals. It only reports: it never
fails because a goal is missed, but for the check of a wait that only costs time (below),
which ends it with status 1 when it fails.

    bench/bench.py [--build DIR] [--before DIR] [--parts all|piped] [--runs N] [--entries N]
                   [--dir DIR]

Needs the build's keltra, RP.COM and spawn_floor (and pause_bench, built when Google
Benchmark is installed): cmake --build build. Give it a build directory of its own when
others rebuild build/ meanwhile.

What is timed, each case in a fresh temporary directory (under --dir), the cases taking turns:
  keltra (pipe)  keltra making N entries with the bundled RP.COM, the reply piped in, the
                 screen text going to /dev/null;
  keltra (pty)   the same on a pseudo-terminal of 80 x 25, the screen drawn by pyte as a
                 terminal would (pyte would answer a cursor-position question, but keltra
                 asks none);
  keltra (tmux)  the same in tmux, a real terminal emulator, in a window of 80 x 25, the
                 reply typed ahead: what a person at a terminal waits for;
  keltra (tmux, not asked)  the same with TERM=rxvt. Kept from when keltra asked a terminal
                 whose entry has u7 where the generator left the cursor, and rxvt's has none;
                 now that no terminal is asked, the difference is only in what is sent:
                 rxvt's sequences, and no rows painted with blanks, since its entry claims
                 background-colour erase and tmux's does not;
  keltra (pty, silent)  the pty case on a terminal that answers nothing. Kept from when
                 keltra waited for such answers; now it is the pty case again, so its
                 difference from that case is noise, and the goal of one timeout (200 ms)
                 at most is met by construction;
  floor (same job)  spawn_floor running `/bin/sh -c RP.COM` N times, its standard output one
                 capture file opened once and emptied before every run, as keltra does: the
                 least a program can do to do keltra's own job;
  floor (redirected)  spawn_floor running `/bin/sh -c "RP.COM > PWTemp.txt"` N times, the
                 shell opening the capture file itself: the floor the figures used to be
                 taken against;
  shell peer     a POSIX shell loop doing the whole job: run the generator, read its line,
                 append the quoted record, show the entry;
  RP.COM, true   2000 runs of RP.COM and of /bin/true from spawn_floor, for the cost of one.
  before: keltra (pipe)  with --before DIR, the piped case for the build in DIR, in the same
                 rounds, so that a change is timed against the last landed main.
Besides, in rounds of their own (untimed), for this build and the one --before names: keltra's
own processor time and page faults (its children not counted: `perf stat --no-inherit`,
else utime, stime and minflt of /proc/PID/stat read before keltra is reaped), for a run of N
entries and one of one entry, so that "after the first entry" leaves out the start; and the
pauses of one entry (pause_bench, Google Benchmark) and keltra's own peak resident memory.
Last, the check: keltra's own processor time for one entry while the list file's lock is held
by another for a second, which its looks at the lock, a few milliseconds apart, keep below
a tenth of a second (a look every few microseconds takes half a second and more).
`--parts piped` times only the piped cases, the floors and the figures above.
"""

import argparse
import json
import os
import pty
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import fcntl
import termios

try:
    import pyte  # Debian's python3-pyte: the terminal for the pty case
except ImportError:
    pyte = None

ROOT = Path(__file__).resolve().parent.parent
RECORD_SIZE = 18
SINGLE_RUNS = 2000  # runs of RP.COM and of /bin/true for the cost of one run
LOCK_HELD = 1.0  # seconds the list file's lock is held by another for the check
LOCK_WAIT_MOST = 0.1  # keltra's processor seconds at most meanwhile

# The shell peer: the whole job in a POSIX shell loop, the entry count as $1.
PEER_SCRIPT = r"""
cr=$(printf '\r')
i=1
while [ "$i" -le "$1" ]; do
  RP.COM > PWTemp.txt
  IFS= read -r password < PWTemp.txt || :
  password=${password%"$cr"}
  if [ "$i" -lt 100 ]; then number=" $i"; else number=$i; fi
  printf '"%-3s","%-8.8s"\r\n' "$number" "$password" >> PWord.dbf
  printf '%-3s : %-8.8s\r\n' "$number" "$password"
  i=$((i + 1))
done
"""

RECORD = re.compile(rb'"( [1-9] | [1-9][0-9]|[1-9][0-9][0-9])","[^"\x00-\x1f]{8}"\r\n')


class Bench:
    def __init__(self, build: Path, entries: int, scratch: Path):
        self.build = build
        self.entries = entries
        self.scratch = scratch
        self.keltra = build / "keltra"
        self.rp = build / "RP.COM"
        self.spawn_floor = build / "spawn_floor"
        self.pause_bench = build / "pause_bench"
        # The same environment for every case: the bundled RP.COM is found first on PATH.
        self.env = {k: v for k, v in os.environ.items() if k != "COMSPEC"}
        self.env["PATH"] = f"{build}:/usr/bin:/bin"

    def fresh_directory(self) -> Path:
        return Path(tempfile.mkdtemp(dir=self.scratch))

    def check_list_file(self, directory: Path, case: str):
        data = (directory / "PWord.dbf").read_bytes()
        records = [data[i:i + RECORD_SIZE] for i in range(0, len(data), RECORD_SIZE)]
        if len(data) != self.entries * RECORD_SIZE or not all(
                RECORD.fullmatch(r) and int(r[1:4]) == n for n, r in enumerate(records, 1)):
            sys.exit(f"bench: {case} left a wrong list file of {len(data)} bytes in {directory}")

    def timed(self, case: str, argv, directory: Path, reply: bytes = None) -> float:
        """Starts argv in `directory`, `reply` piped in, waits for it and returns the seconds
        it took."""
        reader = None
        if reply is not None:
            reader, writer = os.pipe()
            os.write(writer, reply)
            os.close(writer)
        start = time.perf_counter()
        process = subprocess.Popen(argv, cwd=directory, env=self.env, stdin=reader,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status = os.waitpid(process.pid, 0)
        elapsed = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        errors = process.stderr.read().decode(errors="replace")
        process.stderr.close()
        if reader is not None:
            os.close(reader)
        if process.returncode != 0:
            sys.exit(f"bench: {case} ended with status {process.returncode}: {errors}")
        return elapsed

    def keltra_piped(self, keltra: Path = None) -> float:
        directory = self.fresh_directory()
        elapsed = self.timed("keltra (pipe)", [str(keltra or self.keltra)], directory,
                             reply=b"%d\r\n" % self.entries)
        self.check_list_file(directory, "keltra (pipe)")
        shutil.rmtree(directory)
        return elapsed

    def keltra_pty(self, answers: bool = True) -> float:
        """keltra on a pseudo-terminal whose output pyte draws on an 80 x 25 screen, as a
        terminal would, answering any cursor-position question (unless not `answers`; keltra
        asks none)."""
        directory = self.fresh_directory()
        start = time.perf_counter()
        pid, master = pty.fork()
        if pid == 0:
            try:
                os.chdir(directory)
                # The screen is drawn only for a terminal that terminfo knows.
                os.execve(str(self.keltra), [str(self.keltra)], dict(self.env, TERM="xterm"))
            finally:
                os._exit(127)
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        screen = pyte.Screen(80, 25)
        if answers:
            screen.write_process_input = lambda answer: os.write(master, answer.encode())
        else:
            screen.write_process_input = lambda answer: None
        stream = pyte.ByteStream(screen)
        replied = False
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal is closed: keltra has ended
                break
            if not chunk:
                break
            stream.feed(chunk)
            if not replied and any("(max = 999)" in line for line in screen.display):
                os.write(master, b"%d\r" % self.entries)
                replied = True
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
        os.close(master)
        if os.waitstatus_to_exitcode(status) != 0 or not replied:
            shown = "\n".join(line.rstrip() for line in screen.display if line.strip())
            sys.exit(f"bench: keltra (pty) ended with status "
                     f"{os.waitstatus_to_exitcode(status)}"
                     f"{'' if replied else ' before it asked how many'}; its screen:\n{shown}")
        self.check_list_file(directory, "keltra (pty)")
        shutil.rmtree(directory)
        return elapsed

    def keltra_tmux(self, term: str = None) -> float:
        """keltra in a tmux window of 80 x 25 (a server of its own), the reply typed into the
        window before keltra reads it; timed from starting the server to keltra's end. With
        `term`, keltra runs with TERM set to it instead of tmux's own."""
        directory = self.fresh_directory()
        socket = str(directory / "tmux.socket")
        status_file = directory / "status"
        errors_file = directory / "errors"
        config = directory / "tmux.conf"
        config.write_text("set -g status off\n")  # all 25 rows are the window's
        tmux = ["tmux", "-S", socket, "-f", str(config)]
        keltra = f"env TERM={term} {self.keltra}" if term else str(self.keltra)
        # What keltra says on standard error goes to a file, to be told when it fails.
        command = (f"{keltra} 2> {errors_file}; echo $? > {status_file}; "
                   f"tmux -S {socket} wait-for -S done")
        start = time.perf_counter()
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-c",
                               str(directory), command], env=self.env, check=True)
        subprocess.run(tmux + ["send-keys", "-t", "0", "%d" % self.entries, "Enter"],
                       env=self.env, check=True)
        subprocess.run(tmux + ["wait-for", "done"], env=self.env, check=True)
        elapsed = time.perf_counter() - start
        subprocess.run(tmux + ["kill-server"], env=self.env, stderr=subprocess.DEVNULL)
        if status_file.read_text().strip() != "0":
            errors = errors_file.read_text(errors="replace") if errors_file.exists() else ""
            sys.exit(f"bench: keltra (tmux) ended with status "
                     f"{status_file.read_text().strip()}: {errors.strip() or 'it said nothing'}")
        self.check_list_file(directory, "keltra (tmux)")
        shutil.rmtree(directory)
        return elapsed

    def floor_argv(self, same_job: bool = True):
        if same_job:
            return [str(self.spawn_floor), "--capture", "PWTemp.txt", str(self.entries),
                    "/bin/sh", "-c", "RP.COM"]
        return [str(self.spawn_floor), str(self.entries), "/bin/sh", "-c", "RP.COM > PWTemp.txt"]

    def floor(self, same_job: bool = True) -> float:
        directory = self.fresh_directory()
        elapsed = self.timed("floor", self.floor_argv(same_job), directory)
        shutil.rmtree(directory)
        return elapsed

    def peer(self) -> float:
        directory = self.fresh_directory()
        elapsed = self.timed("shell peer",
                             ["/bin/sh", "-c", PEER_SCRIPT, "peer", str(self.entries)],
                             directory)
        self.check_list_file(directory, "shell peer")
        shutil.rmtree(directory)
        return elapsed

    def single_run(self, program: str) -> float:
        directory = self.fresh_directory()
        elapsed = self.timed(program, [str(self.spawn_floor), str(SINGLE_RUNS), program],
                             directory)
        shutil.rmtree(directory)
        return elapsed / SINGLE_RUNS

    def keltra_own_peak_rss_kib(self) -> int:
        """keltra's own high-water mark of resident memory (VmHWM), without its children,
        read from /proc while a piped run goes on. (The ru_maxrss that wait4 reports would
        hold the pages of the Python process that started keltra.)"""
        directory = self.fresh_directory()
        reader, writer = os.pipe()
        os.write(writer, b"%d\r\n" % self.entries)
        os.close(writer)
        process = subprocess.Popen([str(self.keltra)], cwd=directory, env=self.env,
                                   stdin=reader, stdout=subprocess.DEVNULL)
        os.close(reader)
        peak = 0
        status_file = f"/proc/{process.pid}/status"
        while process.poll() is None:
            try:
                with open(status_file) as status:
                    for line in status:
                        if line.startswith("VmHWM:"):
                            peak = max(peak, int(line.split()[1]))
            except (OSError, ValueError):
                pass
            time.sleep(0.005)
        shutil.rmtree(directory)
        return peak

    def pauses_of_one_entry(self):
        """Seconds of Pause(32000) + Pause(11000) + Pause(8000), by Google Benchmark."""
        if not self.pause_bench.exists():
            return None
        result = subprocess.run(
            [str(self.pause_bench), "--benchmark_format=json", "--benchmark_repetitions=5",
             "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.2"],
            capture_output=True, check=True, text=True)
        for run in json.loads(result.stdout)["benchmarks"]:
            if run.get("aggregate_name") == "median":
                scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run["time_unit"]]
                return run["real_time"] * scale
        return None

    def own_usage(self, argv, reply: bytes = None):
        """(seconds of processor time, page faults) of argv's own process, its children left
        out: by `perf stat --no-inherit` where perf works, else from /proc/PID/stat read once
        the process has ended and before it is reaped."""
        directory = self.fresh_directory()
        try:
            if shutil.which("perf") is not None:
                command = ["perf", "stat", "--no-inherit", "-x,", "-e", "task-clock,page-faults",
                           "--"] + argv
                result = subprocess.run(command, cwd=directory, env=self.env, input=reply,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                found = {}
                for line in result.stderr.decode(errors="replace").splitlines():
                    fields = line.split(",")
                    if len(fields) > 2 and fields[0].replace(".", "").isdigit():
                        found[fields[2]] = float(fields[0])
                if result.returncode == 0 and {"task-clock", "page-faults"} <= found.keys():
                    return found["task-clock"] / 1e3, found["page-faults"]
            return self.own_usage_from_proc(argv, directory, reply)
        finally:
            shutil.rmtree(directory)

    def lock_wait_processor_seconds(self, held: float) -> float:
        """keltra's own processor time for a run of one entry while the bench holds the list
        file's lock for `held` seconds."""
        directory = self.fresh_directory()
        try:
            with open(directory / "PWord.dbf", "wb") as holder:
                fcntl.flock(holder, fcntl.LOCK_EX)
                reader, writer = os.pipe()
                os.write(writer, b"1\n")
                os.close(writer)
                process = subprocess.Popen([str(self.keltra)], cwd=directory, env=self.env,
                                           stdin=reader, stdout=subprocess.DEVNULL)
                os.close(reader)
                time.sleep(held)
                fcntl.flock(holder, fcntl.LOCK_UN)
            return self.processor_seconds_at_end(process)
        finally:
            shutil.rmtree(directory)

    def processor_seconds_at_end(self, process) -> float:
        """The processor time of `process`'s own, read once it has ended and before it is
        reaped."""
        os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
        with open(f"/proc/{process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        process.wait()
        if process.returncode != 0:
            sys.exit(f"bench: keltra ended with status {process.returncode}")
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def own_usage_from_proc(self, argv, directory: Path, reply: bytes):
        reader = None
        if reply is not None:
            reader, writer = os.pipe()
            os.write(writer, reply)
            os.close(writer)
        process = subprocess.Popen(argv, cwd=directory, env=self.env, stdin=reader,
                                   stdout=subprocess.DEVNULL)
        if reader is not None:
            os.close(reader)
        os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)  # ended, not yet reaped
        with open(f"/proc/{process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        process.wait()
        ticks = os.sysconf("SC_CLK_TCK")
        # After the name: state is field 3, minflt 10, utime 14 and stime 15 (from 1).
        return (int(fields[11]) + int(fields[12])) / ticks, float(fields[7])


def file_system_of(path: Path) -> str:
    best = ("", "unknown")
    with open("/proc/mounts") as mounts:
        for line in mounts:
            fields = line.split()
            point = fields[1]
            if (str(path) + "/").startswith(point.rstrip("/") + "/") and len(point) >= len(best[0]):
                best = (point, fields[2])
    return best[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    parser.add_argument("--before", type=Path, default=None,
                        help="another build (its keltra) timed in the same rounds")
    parser.add_argument("--parts", choices=["all", "piped"], default="all",
                        help="every case, or only the piped ones and the floors")
    parser.add_argument("--runs", type=int, default=7, help="runs of every case (at least 5)")
    parser.add_argument("--entries", type=int, default=999, help="entries per run (1 to 999)")
    parser.add_argument("--dir", type=Path, default=None,
                        help="where the fresh directories are made (default: the temp dir)")
    options = parser.parse_args()
    build = options.build.resolve()
    for program in ("keltra", "RP.COM", "spawn_floor"):
        if not (build / program).exists():
            sys.exit(f"bench: {build / program} is missing: build first "
                     f"(cmake --build {build})")
    if not 1 <= options.entries <= 999:
        sys.exit("bench: --entries must be 1 to 999")
    runs = max(options.runs, 5)
    entries = options.entries
    before = None
    if options.before is not None:
        before = options.before.resolve() / "keltra"
        if not before.exists():
            sys.exit(f"bench: {before} is missing: build it first")
    load_at_start = os.getloadavg()

    with tempfile.TemporaryDirectory(prefix="keltra-bench-", dir=options.dir) as scratch:
        scratch = Path(scratch)
        bench = Bench(build, entries, scratch)
        cases = {
            "keltra (pipe)": bench.keltra_piped,
            "floor (same job)": bench.floor,
            "floor (redirected)": lambda: bench.floor(same_job=False),
        }
        if before is not None:
            cases["before: keltra (pipe)"] = lambda: bench.keltra_piped(before)
        if options.parts == "all":
            cases.update({
                "keltra (pty)": bench.keltra_pty,
                "keltra (tmux)": bench.keltra_tmux,
                "keltra (tmux, not asked)": lambda: bench.keltra_tmux(term="rxvt"),
                "keltra (pty, silent)": lambda: bench.keltra_pty(answers=False),
                "shell peer": bench.peer,
                "RP.COM, one run": lambda: bench.single_run(str(bench.rp)),
                "/bin/true, one run": lambda: bench.single_run("/bin/true"),
            })
            if shutil.which("tmux") is None:
                print("bench: tmux is missing: the tmux case is left out", file=sys.stderr)
                del cases["keltra (tmux)"]
                del cases["keltra (tmux, not asked)"]
            if pyte is None:
                print("bench: python3-pyte is missing: the pty case is left out",
                      file=sys.stderr)
                del cases["keltra (pty)"]
                del cases["keltra (pty, silent)"]
        # keltra's own processor time and page faults, for N entries and for one, in rounds of
        # their own: (build name, keltra) -> lists of (seconds, faults).
        builds = [("this build", bench.keltra)] + ([("before", before)] if before else [])
        usage = {(name, count): [] for name, _ in builds for count in (entries, 1)}
        times = {name: [] for name in cases}
        for run in range(runs):
            print(f"run {run + 1} of {runs} ...", file=sys.stderr, flush=True)
            for name, case in cases.items():
                times[name].append(case())
            for name, keltra in builds:
                for count in (entries, 1):
                    usage[(name, count)].append(bench.own_usage([str(keltra)], b"%d\r\n" % count))
        pauses = bench.pauses_of_one_entry() if options.parts == "all" else None
        own_rss = bench.keltra_own_peak_rss_kib()
        floor_usage = bench.own_usage(bench.floor_argv())
        lock_wait = bench.lock_wait_processor_seconds(LOCK_HELD)
        file_system = file_system_of(scratch)
    load_at_end = os.getloadavg()

    median = {name: statistics.median(values) for name, values in times.items()}
    print(f"keltra benchmark: {entries} entries, {runs} interleaved rounds of each case, "
          f"medians; {os.cpu_count()} CPUs; files on {file_system}; load average "
          f"{load_at_start[0]:.2f} at the start, {load_at_end[0]:.2f} at the end")
    print()
    print(f"{'case':<26}{'median':>12}{'min':>12}{'max':>12}{'per entry':>14}")
    for name, values in times.items():
        single = name.endswith("one run")
        unit, scale = ("ms", 1e3) if single else ("s", 1.0)
        per_entry = "" if single else f"{median[name] / entries * 1e3:.3f} ms"
        print(f"{name:<26}{median[name] * scale:>10.3f} {unit:<2}{min(values) * scale:>9.3f} "
              f"{unit:<2}{max(values) * scale:>9.3f} {unit:<2}{per_entry:>13}")
    print()
    gap = (median["keltra (pipe)"] - median["floor (same job)"]) / entries
    print(f"keltra (pipe) - floor (same job): {gap * 1e6:.0f} us per entry")
    own = {}
    print("keltra's own process (children not counted), medians of the rounds:")
    for name, _ in builds:
        seconds = statistics.median(u[0] for u in usage[(name, entries)])
        faults = statistics.median(u[1] for u in usage[(name, entries)])
        first_seconds = statistics.median(u[0] for u in usage[(name, 1)])
        first_faults = statistics.median(u[1] for u in usage[(name, 1)])
        later = max(entries - 1, 1)
        own[name] = (seconds / entries, (faults - first_faults) / later)
        print(f"  {name:<12} processor time {seconds / entries * 1e3:.3f} ms per entry "
              f"({(seconds - first_seconds) / later * 1e3:.3f} after the first), page faults "
              f"{faults:.0f} in all, {(faults - first_faults) / later:.2f} per entry after the "
              f"first")
    if floor_usage is not None:
        print(f"  spawn_floor (same job) processor time {floor_usage[0] / entries * 1e3:.3f} ms "
              f"per entry, page faults {floor_usage[1]:.0f} in all")
    if pauses is not None:
        print(f"pauses of one entry (Pause 32000 + 11000 + 8000): {pauses * 1e6:.1f} us")
    elif options.parts == "all":
        print("pauses: pause_bench is not built (Google Benchmark is missing)")
    print(f"peak resident memory of keltra (VmHWM, without its children): {own_rss} KiB")

    rows = []
    ratio = median["keltra (pipe)"] / median["floor (same job)"]
    rows.append(("keltra (pipe) / floor (same job)", f"{ratio:.3f}", "<= 1.05", ratio <= 1.05))
    ratio = median["keltra (pipe)"] / median["floor (redirected)"]
    rows.append(("keltra (pipe) / floor (redirected)", f"{ratio:.3f}", "", None))
    if before is not None:
        ratio = median["keltra (pipe)"] / median["before: keltra (pipe)"]
        rows.append(("keltra (pipe) / before", f"{ratio:.3f}", "< 1", ratio < 1))
        ratio = median["before: keltra (pipe)"] / median["floor (same job)"]
        rows.append(("before / floor (same job)", f"{ratio:.3f}", "", None))
    for name, (seconds, faults) in own.items():
        label = "keltra" if name == "this build" else "before"
        rows.append((f"{label}'s own CPU per entry", f"{seconds * 1e3:.3f} ms", "<= 0.25 ms",
                     seconds <= 0.25e-3))
        rows.append((f"{label}'s page faults / later entry", f"{faults:.2f}", "<= 1",
                     faults <= 1))
    if "keltra (pty)" in median:
        ratio = median["keltra (pty)"] / median["floor (same job)"]
        rows.append(("keltra (pty) / floor (same job)", f"{ratio:.3f}", "<= 1.10", ratio <= 1.10))
    if "keltra (tmux)" in median:
        ratio = median["keltra (tmux)"] / median["keltra (pipe)"]
        rows.append(("keltra (tmux) / keltra (pipe)", f"{ratio:.3f}", "<= 1.05", ratio <= 1.05))
        ratio = median["keltra (tmux, not asked)"] / median["keltra (pipe)"]
        rows.append(("keltra (tmux, not asked) / pipe", f"{ratio:.3f}", "<= 1.05", ratio <= 1.05))
    if "keltra (pty, silent)" in median:
        extra = median["keltra (pty, silent)"] - median["keltra (pty)"]
        rows.append(("keltra (pty, silent) - pty", f"{extra:.3f} s", "<= 0.2 s, one timeout",
                     extra <= 0.2))
    if "shell peer" in median:
        ratio = median["keltra (pipe)"] / median["shell peer"]
        rows.append(("keltra (pipe) / shell peer", f"{ratio:.3f}", "< 1", ratio < 1))
    if pauses is not None:
        share = pauses * entries / median["keltra (pipe)"]
        rows.append(("pauses / keltra (pipe) run", f"{share * 100:.2f} %", "< 1 %", share < 0.01))
    rows.append(("keltra peak RSS / 4 MiB", f"{own_rss / 4096:.3f}", "< 1", own_rss < 4096))
    if "RP.COM, one run" in median:
        ratio = median["RP.COM, one run"] / median["/bin/true, one run"]
        rows.append(("RP.COM run / /bin/true run", f"{ratio:.3f}", "<= 1.2", ratio <= 1.2))
    print()
    print("ratios [goal]:")
    for name, value, goal, met in rows:
        verdict = "" if met is None else ("met" if met else "MISSED")
        print(f"  {name:<36}{value:>10}   [{goal}]  {verdict}")
    print()
    print(f"check: keltra's processor time while the list's lock is held {LOCK_HELD:.0f} s: "
          f"{lock_wait:.3f} s [<= {LOCK_WAIT_MOST} s]")
    if lock_wait > LOCK_WAIT_MOST:
        sys.exit(f"bench: FAILED: keltra took {lock_wait:.3f} s of processor time waiting "
                 f"{LOCK_HELD:.0f} s for a held lock: it looks at the lock too often")


if __name__ == "__main__":
    main()

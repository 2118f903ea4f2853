#!/usr/bin/env python3
"""Times the built suites side by side with hyperfine and prints the table of medians and
ratios against the targets. Called by bench/run.sh after the build.

Each comparison runs its commands in rounds, the order reversed every round (A B, B A, ...), so
that drift of the machine falls on both sides; a median is taken over all runs of all rounds.
Everything hyperfine prints goes to RESULTS/raw.txt, its per-round JSON to RESULTS/json/.
"""

import argparse
import datetime
import json
import os
import pathlib
import platform
import shlex
import statistics
import subprocess
import sys

SHARDS = 15
# Creator threads of the pinned-creators floor: beyond about 8 concurrent creators the kernel's
# pid allocation lock is contended; the floor is also run with a creator on every CPU of the
# process (one thread in flight each), as this runner makes its workers.
CREATORS = 8
CREATORS_ALL = len(os.sched_getaffinity(0))


class Bench:
    def __init__(self, build, results, rounds, quick):
        self.build = build
        self.results = results
        self.rounds = rounds
        self.quick = quick
        self.raw = open(results / "raw.txt", "a")
        (results / "json").mkdir(parents=True, exist_ok=True)
        self.medians = {}

    def exe(self, name):
        return str(self.build / name)

    def compare(self, key, commands, runs, warmup=1, output=None, shell=False, rounds_per_round=1):
        """Times each (name, command) pair; records the median seconds under key/name.

        rounds_per_round splits each round into that many shorter ones, so that commands of a few
        milliseconds alternate within a fraction of a second."""
        times = {name: [] for name, _ in commands}
        runs = 1 if self.quick else runs
        for r in range(1 if self.quick else self.rounds * rounds_per_round):
            ordered = commands if r % 2 == 0 else list(reversed(commands))
            export = self.results / "json" / f"{key}.round{r}.json"
            argv = ["hyperfine", "--style", "basic", "--warmup", str(warmup), "--runs", str(runs),
                    "--export-json", str(export)]
            if not shell:
                argv.append("-N")
            if output:
                argv += ["--output", str(output)]
            for name, command in ordered:
                argv += ["--command-name", f"{key}:{name}", command]
            self.raw.write(f"\n$ {shlex.join(argv)}\n")
            self.raw.flush()
            subprocess.run(argv, check=True, stdout=self.raw, stderr=subprocess.STDOUT)
            for result in json.loads(export.read_text())["results"]:
                times[result["command"].split(":", 1)[1]] += result["times"]
        for name, samples in times.items():
            self.medians[f"{key}:{name}"] = statistics.median(samples)
        line = "  ".join(f"{n} {self.medians[f'{key}:{n}'] * 1e3:.1f} ms" for n in times)
        print(f"{key}: {line}", flush=True)

    def peak_rss_mib(self, command, repeats=3):
        """The largest peak resident set size of the command over a few runs, in MiB."""
        peak = 0
        for _ in range(repeats):
            with open(os.devnull, "wb") as null:
                process = subprocess.Popen(shlex.split(command), stdout=null, stderr=null)
                _, status, usage = os.wait4(process.pid, 0)
            if os.waitstatus_to_exitcode(status) != 0:
                raise RuntimeError(f"{command} failed with status {status}")
            peak = max(peak, usage.ru_maxrss)  # KiB on Linux
        self.raw.write(f"\npeak RSS of {command}: {peak} KiB\n")
        return peak / 1024


def compile_command(build, source_suffix):
    """The compiler command of one generated source, writing its object into a scratch file."""
    for entry in json.loads((build / "compile_commands.json").read_text()):
        if entry["file"].endswith(source_suffix):
            args = shlex.split(entry["command"])
            out = args.index("-o")
            args[out + 1] = str(build / "compile_probe.o")
            return f"cd {shlex.quote(entry['directory'])} && {shlex.join(args)}"
    raise RuntimeError(f"no compile command for {source_suffix}")


def shared_floor_rows(b, program, rows):
    """The floor program's own figures (inside one process, no start-up), beside the whole-process
    cost per test of this runner and of GoogleTest in the S1 10k comparison just made."""
    variants = [(f"{CREATORS} pinned creators, 2 in flight each",
                 ["--spawners=" + str(CREATORS), "--k=2"]),
                (f"{CREATORS_ALL} pinned creators, 1 in flight each",
                 ["--spawners=" + str(CREATORS_ALL), "--k=1"])]
    for label, extra in variants:
        command = [str(program), "--n=10000", "--pin=same", "--dynamic=1", "--name=1",
                   "--reps=1" if b.quick else "--reps=7", *extra]
        printed = subprocess.run(command, check=True, capture_output=True, text=True).stdout
        b.raw.write(f"$ {shlex.join(command)}\n{printed}")
        wall = printed.split("wall ", 1)[1].split(" ", 1)[0]
        rows.append(("S1 10k", f"shared floor program, {label}: us per test (in-process)", wall,
                     "reported", None))
    for name in ("quarrow", "gtest"):
        per_test = b.medians[f"s1_10k:{name}"] * 1e6 / 10_000
        rows.append(("S1 10k", f"{name}: us per test (whole process / 10,000)", f"{per_test:.1f}",
                     "reported", None))


def machine_line():
    model = "unknown CPU"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    compiler = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout
    return (f"{datetime.date.today().isoformat()}, {os.cpu_count()} logical CPUs ({model}), "
            f"{platform.system()} {platform.release()}, {compiler.splitlines()[0] if compiler else '?'}, "
            f"load average at start {os.getloadavg()[0]:.1f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, type=pathlib.Path)
    parser.add_argument("--results", required=True, type=pathlib.Path)
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--quick", action="store_true", help="one run per command: a dry run")
    parser.add_argument("--only", default="", help="comma-separated suites to time (s1,s2,...)")
    parser.add_argument("--skip-100k", action="store_true", help="S1 at 10k only")
    parser.add_argument("--shared-floor", type=pathlib.Path,
                        help="the thread-per-test floor program to run beside S1")
    parser.add_argument("--skip-ctest", action="store_true",
                        help="no ctest run over S5 (2,000 processes a run)")
    args = parser.parse_args()
    args.results.mkdir(parents=True, exist_ok=True)
    b = Bench(args.build.resolve(), args.results.resolve(), args.rounds, args.quick)
    b.skip_100k = args.skip_100k
    b.skip_ctest = args.skip_ctest
    wanted = set(filter(None, args.only.split(",")))

    def want(suite):
        return not wanted or suite in wanted

    machine = machine_line()
    b.raw.write(f"\n==== {datetime.datetime.now().isoformat()} {machine}\n")
    shards = f"{b.exe('shard_launcher')} {SHARDS}"
    rows = []  # (suite, measure, value text, target text, holds: True/False/None)

    def ratio_row(suite, measure, num, den, limit=None):
        value = b.medians[num] / b.medians[den]
        holds = None if limit is None else value <= limit
        target = "reported" if limit is None else f"<= {limit:g}"
        rows.append((suite, measure, f"{value:.2f}", target, holds))

    def floor_row(suite, num, floors, den, measure):
        """The best (fastest) of the thread-per-test floors against den."""
        best = min(floors, key=lambda k: b.medians[k])
        value = b.medians[best] / b.medians[den]
        rows.append((suite, f"{measure} (best: {best.split(':', 1)[1]})", f"{value:.2f}",
                     "reported", None))
        return best

    # The thread-per-test floors: one creator (the main thread) with every thread in flight, and
    # creators pinned one per CPU, each creating its tests' threads on its own CPU; --widen lets
    # each test's thread spread over every CPU once it runs.
    def floors(suite_exe):
        return [("thread_floor", b.exe(suite_exe)),
                ("creators_floor", f"{b.exe(suite_exe)} --creators {CREATORS}"),
                ("creators_all_floor", f"{b.exe(suite_exe)} --creators {CREATORS_ALL}"),
                ("creators_widen_floor", f"{b.exe(suite_exe)} --creators {CREATORS} --widen")]

    floor_names = ("thread_floor", "creators_floor", "creators_all_floor", "creators_widen_floor")

    def ctest_dir(suite, count):
        """A CTest folder that runs each GoogleTest test of the suite in its own process."""
        folder = b.build / f"ctest_{suite}"
        folder.mkdir(exist_ok=True)
        width = max(5, len(str(count - 1)))
        lines = [f'add_test([=[{suite}.t{i:0{width}d}]=] "{b.exe(suite + "_gtest")}" '
                 f'"--gtest_filter={suite}.t{i:0{width}d}")\n' for i in range(count)]
        (folder / "CTestTestfile.cmake").write_text("".join(lines))
        return f"ctest --test-dir {folder} -j{SHARDS} -Q"

    if want("s1"):
        b.compare("s1_10k", [("quarrow", b.exe("s1_10k_quarrow")), *floors("s1_10k_floor"),
                             ("gtest", b.exe("s1_10k_gtest")),
                             ("doctest", b.exe("s1_10k_doctest"))], runs=5)
        ratio_row("S1 10k", "quarrow / GoogleTest", "s1_10k:quarrow", "s1_10k:gtest", 2.0)
        best = floor_row("S1 10k", "s1_10k", [f"s1_10k:{f}" for f in floor_names],
                         "s1_10k:gtest", "thread-per-test floor / GoogleTest")
        ratio_row("S1 10k", "quarrow / that floor", "s1_10k:quarrow", best, 1.2)
        ratio_row("S1 10k", "one-creator floor / GoogleTest", "s1_10k:thread_floor", "s1_10k:gtest")
        ratio_row("S1 10k", "doctest / GoogleTest", "s1_10k:doctest", "s1_10k:gtest")
        if args.shared_floor:
            shared_floor_rows(b, args.shared_floor, rows)
        if not b.skip_100k:
            b.compare("s1_100k", [("quarrow", b.exe("s1_100k_quarrow")),
                                  ("thread_floor", b.exe("s1_100k_floor")),
                                  ("creators_floor",
                                   f"{b.exe('s1_100k_floor')} --creators {CREATORS}")], runs=2)
            scale = ((b.medians["s1_100k:quarrow"] / 100_000) /
                     (b.medians["s1_10k:quarrow"] / 10_000))
            rows.append(("S1 scale", "per-test cost at 100k / at 10k", f"{scale:.2f}",
                         "0.90 to 1.10", 0.9 <= scale <= 1.1))
            floor_scale = ((b.medians["s1_100k:creators_floor"] / 100_000) /
                           (b.medians["s1_10k:creators_floor"] / 10_000))
            rows.append(("S1 scale", "the same for the pinned-creators floor", f"{floor_scale:.2f}",
                         "reported", None))
            rss = b.peak_rss_mib(b.exe("s1_100k_quarrow"))
            rows.append(("S1 scale", "peak RSS of quarrow at 100k (MiB)", f"{rss:.1f}", "<= 50",
                         rss <= 50))
            floor_rss = b.peak_rss_mib(b.exe("s1_100k_floor"))
            rows.append(("S1 scale", "peak RSS of the floor at 100k (MiB)", f"{floor_rss:.1f}",
                         "reported", None))

    # The floors of a CPU-bound suite: a pool of pre-started threads, a thread per test from one
    # thread, and pinned creators with and without widening.
    def cpu_bound_floors(suite):
        floor = b.exe(f"{suite}_floor")
        return [("pool_floor", f"{floor} --pool"),
                ("thread_floor", floor),
                ("creators_floor", f"{floor} --creators {CREATORS}"),
                ("creators_widen_floor", f"{floor} --creators {CREATORS} --widen"),
                ("creators_all_widen_floor", f"{floor} --creators {CREATORS_ALL} --widen")]

    def cpu_bound_pool_rows(suite, limit):
        label = suite.upper()
        pool = f"{suite}:pool_floor"
        ratio_row(label, "quarrow / pre-started pool floor", f"{suite}:quarrow", pool, limit)
        for name, key in (("thread-per-test floor", "thread_floor"),
                          ("pinned-creators floor, widened", "creators_widen_floor"),
                          ("pinned-creators floor, not widened", "creators_floor"),
                          (f"{CREATORS_ALL} pinned creators, widened", "creators_all_widen_floor")):
            ratio_row(label, f"{name} / pre-started pool floor", f"{suite}:{key}", pool)

    if want("s2"):
        ctest = [] if b.skip_ctest else [("gtest_ctest", ctest_dir("s2", 240))]
        b.compare("s2", [("quarrow", b.exe("s2_quarrow")),
                         ("gtest_shards", f"{shards} {b.exe('s2_gtest')}")] + ctest +
                  cpu_bound_floors("s2"), runs=3)
        cpu_bound_pool_rows("s2", 1.02)
        ratio_row("S2", f"quarrow / GoogleTest as {SHARDS} shard processes", "s2:quarrow",
                  "s2:gtest_shards")
        ratio_row("S2", f"thread-per-test floor / GoogleTest as {SHARDS} shard processes",
                  "s2:thread_floor", "s2:gtest_shards")
        if not b.skip_ctest:
            ratio_row("S2", f"quarrow / ctest -j{SHARDS} over GoogleTest (a process per test)",
                      "s2:quarrow", "s2:gtest_ctest")

    if want("s5"):
        b.compare("s5", [("quarrow", b.exe("s5_quarrow")),
                         ("gtest_shards", f"{shards} {b.exe('s5_gtest')}")] +
                  cpu_bound_floors("s5"), runs=5)
        cpu_bound_pool_rows("s5", 1.1)
        ratio_row("S5", f"quarrow / GoogleTest as {SHARDS} shard processes", "s5:quarrow",
                  "s5:gtest_shards")
        ratio_row("S5", f"pre-started pool floor / GoogleTest as {SHARDS} shard processes",
                  "s5:pool_floor", "s5:gtest_shards")
        if not b.skip_ctest:
            # 2,000 processes a run: a comparison of its own, with fewer runs.
            b.compare("s5_ctest", [("quarrow", b.exe("s5_quarrow")),
                                   ("gtest_ctest", ctest_dir("s5", 2000))], runs=1)
            ratio_row("S5", f"quarrow / ctest -j{SHARDS} over GoogleTest (a process per test)",
                      "s5_ctest:quarrow", "s5_ctest:gtest_ctest")

    if want("s3"):
        out = b.results / "s3_output.txt"
        for suite in ("s3_single", "s3_many"):
            b.compare(suite, [("quarrow", b.exe(f"{suite}_quarrow")),
                              ("gtest", b.exe(f"{suite}_gtest")),
                              ("doctest", b.exe(f"{suite}_doctest")),
                              ("cout_floor", f"{b.exe(f'{suite}_floor')} --discard-cout")],
                      runs=10, output=out)
            label = suite.replace("s3_", "S3 ")
            ratio_row(label, "quarrow (capture on) / GoogleTest to a file", f"{suite}:quarrow",
                      f"{suite}:gtest", 0.9)
            ratio_row(label, "thread-per-test floor, std::cout discarded / GoogleTest to a file",
                      f"{suite}:cout_floor", f"{suite}:gtest")
            ratio_row(label, "quarrow (capture on) / that floor", f"{suite}:quarrow",
                      f"{suite}:cout_floor")
            ratio_row(label, "doctest / GoogleTest to a file", f"{suite}:doctest",
                      f"{suite}:gtest")
        out.unlink(missing_ok=True)

    # A start of a few milliseconds swings by a third with the machine's other load, and that
    # load changes from one second to the next: many samples, in short alternating rounds.
    if want("s4"):
        b.compare("s4_list", [("quarrow", f"{b.exe('s4_quarrow')} --list"),
                              ("gtest", f"{b.exe('s4_gtest')} --gtest_list_tests"),
                              ("doctest", f"{b.exe('s4_doctest')} --list-test-cases")], runs=25,
                  warmup=3, rounds_per_round=10)
        ratio_row("S4", "--list: quarrow / GoogleTest", "s4_list:quarrow", "s4_list:gtest", 1.0)
        ratio_row("S4", "--list: doctest / GoogleTest", "s4_list:doctest", "s4_list:gtest")
        # The same executables with no test selected: what starting, reporting and ending cost
        # without running anything, so that what the three tests add can be told apart.
        b.compare("s4_run", [("quarrow", b.exe("s4_quarrow")), ("gtest", b.exe("s4_gtest")),
                             ("doctest", b.exe("s4_doctest")),
                             ("thread_floor", b.exe("s4_floor")),
                             ("creators_floor", f"{b.exe('s4_floor')} --creators {CREATORS}"),
                             ("quarrow_none", f"{b.exe('s4_quarrow')} --skip t0"),
                             ("gtest_none", f"{b.exe('s4_gtest')} --gtest_filter=-*"),
                             ("thread_floor_none", f"{b.exe('s4_floor')} --first 0")],
                  runs=25, warmup=3, rounds_per_round=10)
        ratio_row("S4", "3-test run: quarrow / GoogleTest", "s4_run:quarrow", "s4_run:gtest", 1.1)
        floor_row("S4", "s4_run", ["s4_run:thread_floor", "s4_run:creators_floor"], "s4_run:gtest",
                  "3-test run: thread-per-test floor / GoogleTest")
        ratio_row("S4", "3-test run: doctest / GoogleTest", "s4_run:doctest", "s4_run:gtest")
        ratio_row("S4", "no test selected: quarrow / GoogleTest", "s4_run:quarrow_none",
                  "s4_run:gtest_none")
        added = {name: (b.medians[f"s4_run:{name}"] - b.medians[f"s4_run:{name}_none"]) * 1e3
                 for name in ("quarrow", "thread_floor", "gtest")}
        rows.append(("S4", "what the 3 tests add (ms): quarrow, thread-per-test floor, GoogleTest",
                     f"{added['quarrow']:.2f}, {added['thread_floor']:.2f}, {added['gtest']:.2f}",
                     "reported", None))

    if want("compile"):
        b.compare("compile", [("quarrow", compile_command(b.build, "s1_10k/quarrow_000.cpp")),
                              ("gtest", compile_command(b.build, "s1_10k/gtest_000.cpp")),
                              ("doctest", compile_command(b.build, "s1_10k/doctest_000.cpp"))],
                  runs=1, warmup=0, shell=True)
        ratio_row("compile", "1,000 tests in one TU: quarrow / GoogleTest", "compile:quarrow",
                  "compile:gtest", 0.5)
        ratio_row("compile", "1,000 tests in one TU: doctest / GoogleTest", "compile:doctest",
                  "compile:gtest")
        b.compare("compile_expect",
                  [("quarrow", compile_command(b.build, "c_expect/quarrow_000.cpp")),
                   ("gtest", compile_command(b.build, "c_expect/gtest_000.cpp"))],
                  runs=1, warmup=0, shell=True)
        ratio_row("compile", "1,000 tests of EXPECT_EQ on containers in one TU: quarrow / "
                  "GoogleTest", "compile_expect:quarrow", "compile_expect:gtest", 0.5)

    table = [f"Measured {machine}.", "",
             "| suite | measure | ratio | target | holds |", "|---|---|---|---|---|"]
    for suite, measure, value, target, holds in rows:
        mark = {True: "yes", False: "**no**", None: ""}[holds]
        table.append(f"| {suite} | {measure} | {value} | {target} | {mark} |")
    table += ["", "Medians (ms):", "", "| command | median |", "|---|---|"]
    table += [f"| {k} | {v * 1e3:.1f} |" for k, v in b.medians.items()]
    text = "\n".join(table) + "\n"
    (b.results / "table.md").write_text(text)
    b.raw.write("\n" + text)
    print("\n" + text)
    return 0


if __name__ == "__main__":
    sys.exit(main())

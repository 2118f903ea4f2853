#!/usr/bin/env python3
"""Times short commands interleaved: each round runs every command once, in a new random order.

Usage: bench/interleave.py ROUNDS COMMAND [COMMAND ...]

A command is one argument, split on blanks; leading NAME=VALUE words set environment variables.
Standard output goes to /dev/null. Prints, per command, the median wall time, its ratio to the
first command's, and the means of CPU time (user + system), minor page faults and context
switches, which the kernel counts for the child and its threads.

For commands of a few milliseconds the machine's state changes from one second to the next; a
tool that runs one command many times and then the next measures that change along with the
commands. Here every round sees the same moment for all of them. Used to find out where the
3-test run of S4 spends its time; bench/measure.py remains the script of record.
"""

import os
import random
import statistics
import sys
import time


def parse(command):
    words = command.split()
    env = dict(os.environ)
    while words and "=" in words[0] and not words[0].startswith(("/", ".")):
        name, value = words.pop(0).split("=", 1)
        env[name] = value
    if not words:
        sys.exit(f"interleave.py: no program in {command!r}")
    return words, env


def run_once(argv, env, devnull):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter_ns() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"interleave.py: {' '.join(argv)} failed with status {status}")
    cpu_ms = (usage.ru_utime + usage.ru_stime) * 1e3
    return elapsed / 1e6, cpu_ms, usage.ru_minflt, usage.ru_nvcsw + usage.ru_nivcsw


def main():
    if len(sys.argv) < 3 or not sys.argv[1].isdigit():
        sys.exit(__doc__.splitlines()[2])
    rounds = int(sys.argv[1])
    commands = [parse(c) for c in sys.argv[2:]]
    devnull = os.open(os.devnull, os.O_WRONLY)
    for argv, env in commands:  # warm-up: page cache, dynamic loader caches
        for _ in range(5):
            run_once(argv, env, devnull)
    samples = [[] for _ in commands]
    for _ in range(rounds):
        order = list(range(len(commands)))
        random.shuffle(order)
        for k in order:
            samples[k].append(run_once(*commands[k], devnull))
    base = statistics.median(s[0] for s in samples[0])
    for command, taken in zip(sys.argv[2:], samples):
        wall = statistics.median(s[0] for s in taken)
        cpu, faults, switches = (statistics.mean(s[i] for s in taken) for i in (1, 2, 3))
        print(f"{wall:8.3f} ms  {wall / base:5.2f}  cpu {cpu:7.3f} ms  faults {faults:7.1f}  "
              f"switches {switches:5.1f}  {command}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

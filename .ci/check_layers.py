#!/usr/bin/env python3
"""Checks that the runner's folders depend downward only.

Each folder of runner/src has a layer. A file may include headers of its own folder and of folders in
lower layers; a folder that includes one of its own layer or above fails the check. A subfolder is a
module of its own (execution/platform sits below execution). The public headers (quarrow/...) are
the bottom of everything. A folder missing from the table fails too, so a new one gets a place.

Also checks that the process environment is read in one module only.

Usage: .ci/check_layers.py [repo root]   (exit status 1 on a violation)
"""
import pathlib
import re
import sys

# Lower numbers are lower layers.
LAYERS = {
    "quarrow": 0,  # the public headers, runner/include/quarrow
    "internal": 1,  # escaping, UTF-8, I/O sinks, hashing: no knowledge of tests
    "model": 2,  # plain records: options, verdicts, the report interface, environment names
    "execution/platform": 3,  # thread interposition, stacks, signals, stack traces
    "command_line": 4,
    "execution": 4,
    "console": 4,
    "reports": 4,
    "run_control": 5,  # the loops and the entry, on top
    # The checks' failure texts, suites, fixtures, parameter and type instances: above execution,
    # which records and reports what they find; a peer of run_control, neither includes the other.
    "checks": 5,
}

# The one module that reads the process environment.
ENVIRONMENT_READERS = {"runner/src/model/environment.cpp"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
GETENV = re.compile(r"\b(?:secure_)?getenv\s*\(|\benviron\b")


def module_of(path: str) -> str:
    """The table's name for a file or include path relative to runner/src."""
    parts = path.split("/")
    if len(parts) >= 3 and "/".join(parts[:2]) in LAYERS:
        return "/".join(parts[:2])
    return parts[0]


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    src = root / "runner" / "src"
    problems = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".hpp", ".cpp"):
            continue
        relative = file.relative_to(src).as_posix()
        own = module_of(relative)
        if own not in LAYERS:
            problems.append(f"{relative}: folder '{own}' has no layer in .ci/check_layers.py")
            continue
        text = file.read_text(encoding="utf-8")
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            if "/" not in target:
                continue  # a header beside the file
            other = module_of(target)
            if other == own:
                continue
            if other not in LAYERS:
                problems.append(f"{relative}: includes '{target}' from a folder with no layer")
            elif LAYERS[other] >= LAYERS[own]:
                problems.append(
                    f"{relative}: '{own}' (layer {LAYERS[own]}) includes '{target}' "
                    f"of '{other}' (layer {LAYERS[other]})")
        path = f"runner/src/{relative}"
        if path not in ENVIRONMENT_READERS:
            for line_number, line in enumerate(text.splitlines(), 1):
                code = line.split("//", 1)[0]
                if GETENV.search(code):
                    problems.append(f"{path}:{line_number}: reads the environment outside "
                                    "the environment module")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} dependency problem(s)")
        return 1
    print("runner layers: every include points downward; one module reads the environment")
    return 0


if __name__ == "__main__":
    sys.exit(main())

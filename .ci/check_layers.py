#!/usr/bin/env python3
"""Checks the layering of runner/src: every folder includes only folders below it, and only the
environment module reads the process environment.

The layers, bottom first:
  internal        shared internals (escaping, UTF-8, SipHash, the standard-stream layer)
  model           plain records: run options, time limits, environment names, verdicts,
                  the report interface
  command_line, execution, console, reports
                  each on top of model, none including another
  run_control     selection, sharding, the run loops and the entry
A subfolder (execution/platform) belongs to its top folder's layer.
"""
import pathlib
import re
import sys

LAYERS = {
    "internal": 0,
    "model": 1,
    "command_line": 2,
    "execution": 2,
    "console": 2,
    "reports": 2,
    "run_control": 3,
}
ENVIRONMENT_MODULE = "model/environment.cpp"

root = pathlib.Path(__file__).resolve().parent.parent / "runner" / "src"
include = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')
problems = []
for path in sorted(root.rglob("*")):
    if path.suffix not in (".cpp", ".hpp"):
        continue
    relative = path.relative_to(root).as_posix()
    folder = relative.split("/")[0]
    if folder not in LAYERS:
        problems.append(f"{relative}: folder '{folder}' has no layer in .ci/check_layers.py")
        continue
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        match = include.match(line)
        if match:
            target = match.group(1)
            if target == folder or target == "quarrow":
                continue
            if target not in LAYERS:
                problems.append(f"{relative}:{number}: includes unknown folder '{target}'")
            elif LAYERS[target] >= LAYERS[folder]:
                problems.append(f"{relative}:{number}: {folder} may not include {target}")
        code = line.split("//")[0]
        if re.search(r"\bgetenv\b", code) and relative != ENVIRONMENT_MODULE:
            problems.append(f"{relative}:{number}: reads the environment outside "
                            f"{ENVIRONMENT_MODULE}")

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)

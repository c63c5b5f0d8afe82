#!/usr/bin/env python3
"""Runs GNU `sed -E -f SCRIPT` over every file below SOURCE into the same names below
OUTPUT (made, removed again afterwards), one sed per file as a user's loop would, with
LC_ALL=C (bytes: the logs are in code page 932). Writes to RESULT "<seconds> <peak
resident KiB> <exit code>" of the sed runs alone, started from the bench under Wine
through `start /unix`:

    native_sed.py SCRIPT SOURCE OUTPUT RESULT"""
import os
import resource
import shutil
import subprocess
import sys
import time

script, source, output, result = sys.argv[1:5]
environment = dict(os.environ, LC_ALL="C")
files = []
for folder, _, names in os.walk(source):
    for name in sorted(names):
        files.append(os.path.relpath(os.path.join(folder, name), source))
code = 0
start = time.perf_counter()
for relative in files:
    target = os.path.join(output, relative)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as out:
        code = code or subprocess.run(["sed", "-E", "-f", script, os.path.join(source, relative)], stdout=out,
                                      env=environment).returncode
seconds = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
shutil.rmtree(output, ignore_errors=True)
# Whole or not at all: the bench waits for this file to appear.
with open(result + ".part", "w") as out:
    out.write(f"{seconds:.6f} {peak} {code}\n")
os.replace(result + ".part", result)
sys.exit(code)

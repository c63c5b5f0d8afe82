#!/usr/bin/env python3
"""Runs one of the archivers the bench compares with on NAME in PARENT and writes
to RESULT "<seconds> <peak resident KiB> <exit code>" of the archiver alone, started
from the bench under Wine through `start /unix`:

    native_archive.py zip|pigz|7z PARENT NAME ARCHIVE RESULT

zip: `zip -6 -r -q`; pigz: the `.gz` of a tar of NAME, `tar cf - NAME | pigz -6 -p 2`;
7z: `7z a -tzip -mx=5 -mmt=2`. The peak is that of the largest of its processes."""
import os
import resource
import shlex
import subprocess
import sys
import time

kind, parent, name, archive, result = sys.argv[1:6]
commands = {
    "zip": ["zip", "-6", "-r", "-q", archive, name],
    "pigz": ["sh", "-c", "tar cf - %s | pigz -6 -p 2 > %s" % (shlex.quote(name), shlex.quote(archive))],
    "7z": ["7z", "a", "-tzip", "-mx=5", "-mmt=2", "-bd", "-bso0", "-bsp0", archive, name],
}
start = time.perf_counter()
code = subprocess.run(commands[kind], cwd=parent).returncode
seconds = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
# Whole or not at all: the bench waits for this file to appear.
with open(result + ".part", "w") as out:
    out.write(f"{seconds:.6f} {peak} {code}\n")
os.replace(result + ".part", result)
sys.exit(code)

#!/usr/bin/env python3
"""Lists an archive's members as Python's zipfile reads them, for a test to compare with what it expects.

zip_members.py ARCHIVE OUT
Writes OUT in UTF-8, one line per member in the archive's order: its name, a tab, and the SHA-256 of
its bytes ("-" for a folder). Exit 0 when zipfile's testzip and `7z t` find every member whole.
"""
import hashlib
import subprocess
import sys
import zipfile

archive, out = sys.argv[1], sys.argv[2]
lines = []
with zipfile.ZipFile(archive) as z:
    bad = z.testzip()
    if bad is not None:
        print("zip_members: testzip: " + bad, file=sys.stderr)
        sys.exit(1)
    for info in z.infolist():
        digest = "-" if info.is_dir() else hashlib.sha256(z.read(info)).hexdigest()
        lines.append(info.filename + "\t" + digest + "\n")
if subprocess.run(["7z", "t", archive], capture_output=True).returncode != 0:
    print("zip_members: 7z t", file=sys.stderr)
    sys.exit(1)
with open(out, "w", encoding="utf-8", newline="") as f:
    f.writelines(lines)

#!/usr/bin/env python3
"""Reads an archive with Python's zipfile and fails when any member's name or bytes hold a word.

zip_holds_none.py ARCHIVE PREFIX WORD...
Every member's name must start with PREFIX. Each word is looked for as UTF-8, UTF-16LE and code
page 932, ASCII letters in any case. Exit 0 when none is found; the first hit on stderr otherwise.
"""
import sys
import zipfile

archive, prefix, words = sys.argv[1], sys.argv[2], sys.argv[3:]
needles = []
for word in words:
    for encoding in ("utf-8", "utf-16-le", "cp932"):
        try:
            needles.append((word, encoding, word.lower().encode(encoding)))
        except UnicodeEncodeError:
            pass


def ascii_lowered(data):
    return bytes(b + 32 if 65 <= b <= 90 else b for b in data)


with zipfile.ZipFile(archive) as z:
    for info in z.infolist():
        if not info.filename.startswith(prefix):
            print("zip_holds_none: %s is outside %s" % (info.filename, prefix), file=sys.stderr)
            sys.exit(1)
        for where, data in (("name", info.filename.encode("utf-8")), ("content", z.read(info))):
            lowered = ascii_lowered(data)
            for word, encoding, needle in needles:
                if needle in lowered:
                    print("zip_holds_none: %r (%s) in the %s of %s" % (word, encoding, where, info.filename),
                          file=sys.stderr)
                    sys.exit(1)

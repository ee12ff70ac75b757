#!/usr/bin/env python3
"""Checks that the conformance cases in the repository are the shared ones.

    check-conformance-copy.py --shared DIR --copy DIR

Compares the two folders file by file (names and bytes). Exit 0 when they
hold the same files with the same bytes, 1 naming every file that differs,
is missing from the copy or is only in the copy, and 77 (a skip to CTest)
when the shared folder is not on this machine.
"""
import argparse
import os
import sys

SKIP = 77


def files(top):
    found = set()
    for folder, _, names in os.walk(top):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), top))
    return found


def same_bytes(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            block = fa.read(1 << 16)
            if block != fb.read(1 << 16):
                return False
            if not block:
                return True


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--shared", required=True, help="the shared conformance folder")
    ap.add_argument("--copy", required=True, help="the repository's copy")
    a = ap.parse_args()
    if not os.path.isdir(a.shared):
        print(f"skipped: the shared conformance folder {a.shared} is not on this machine, "
              f"so the copy in {a.copy} was not compared with it")
        return SKIP
    if not os.path.isdir(a.copy):
        print(f"FAIL: the copy {a.copy} is missing; copy {a.shared} there")
        return 1
    shared, copy = files(a.shared), files(a.copy)
    problems = [f"missing from the copy: {n}" for n in sorted(shared - copy)]
    problems += [f"only in the copy: {n}" for n in sorted(copy - shared)]
    problems += [f"differs: {n}" for n in sorted(shared & copy)
                 if not same_bytes(os.path.join(a.shared, n), os.path.join(a.copy, n))]
    if problems:
        print(f"FAIL: {a.copy} is not the same as {a.shared}:")
        for p in problems:
            print(f"  {p}")
        print(f"to take the shared cases as they are: rm -r {a.copy} && cp -r {a.shared} {a.copy}")
        return 1
    print(f"{a.copy} matches {a.shared} ({len(shared)} files)")
    return 0


sys.exit(main())

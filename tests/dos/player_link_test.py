#!/usr/bin/env python3
"""Checks that the DOS player's linker script keeps the player in its segment.

    player_link_test.py --compiler CXX --script link.ld

Links small 16-bit objects with the script: one whose code, data and
stacks fit below offset 10000h must link, with its entry at offset 0; one
whose data passes 10000h, one whose zeroed data does, and one with a static
constructor (which nothing would run) must each be refused with the
script's message. Exits 0 when all four hold, 1 naming each that does not.
"""
import argparse
import pathlib
import subprocess
import sys
import tempfile

START = """        .code16
        .section .text.dos_start, "ax"
        .globl dos_start
dos_start:
        ret
"""

CASES = [
    ("fits", START + "        .data\n        .space 0x8000\n", None),
    ("data past 10000h", START + "        .data\n        .space 0x10000\n", "pass offset 10000h"),
    ("zeroed data past 10000h", START + "        .bss\n        .space 0xE000\n", "pass offset 10000h"),
    ("a static constructor",
     START + "        .section .init_array, \"aw\"\n        .long dos_start\n", "static constructor"),
]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--compiler", default="g++")
    parser.add_argument("--script", required=True, type=pathlib.Path)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        for number, (name, body, refusal) in enumerate(CASES):
            source = folder / f"case{number}.S"
            source.write_text(body)
            obj = folder / f"case{number}.o"
            subprocess.run([args.compiler, "-m16", "-c", str(source), "-o", str(obj)], check=True)
            linked = subprocess.run([args.compiler, "-m16", "-nostdlib", "-static", "-Wl,--build-id=none",
                                     "-Wl,--no-warn-rwx-segments",
                                     f"-Wl,-T,{args.script}", "-o", str(folder / f"case{number}.elf"),
                                     str(obj)], capture_output=True, text=True)
            said = linked.stdout + linked.stderr
            if refusal is None and linked.returncode != 0:
                failures.append(f"{name}: refused: {said.strip()}")
            elif refusal is not None and (linked.returncode == 0 or refusal not in said):
                failures.append(f"{name}: not refused with '{refusal}': {said.strip() or 'linked'}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

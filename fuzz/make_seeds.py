#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_presentation, fuzz_appended and fuzz_show.

usage: fuzz/make_seeds.py BUILTIN.mqp

BUILTIN.mqp is the built-in presentation ('marquee-tool builtin FILE.mqp').
The seeds are written into fuzz/corpus/NAME/ beside this script; each is
small except those that must hold a whole presentation file.
"""
import pathlib
import struct
import sys
import zlib

HERE = pathlib.Path(__file__).resolve().parent

# Record numbers of the show target's overlays, in file order (show_input.h).
SETTINGS, CYCLE, TUNE, BAND, GLYPH_COLOURS, SCROLL_STATE, FONT_STATE = range(7)
PROTECTED, SCRIPT, GRADIENTS, FONT_BANKS, PICTURE, CLOSING = range(7, 13)


def overlay(record, data, offset=0):
    return struct.pack("<BHH", record, offset, len(data)) + data


def show_input(frames_choice=0, key=0, before_midnight=0, *overlays):
    return bytes([frames_choice, key, before_midnight]) + b"".join(overlays)


def notes(records):
    """A Tune record's header and notes: (octave, pitch, articulation, length)."""
    header = bytearray(36)
    struct.pack_into("<H", header, 20, len(records))
    body = b"".join(struct.pack("<BBH", o, (p << 4) | a, n) for o, p, a, n in records)
    return bytes(header) + body


def write(name, seeds):
    folder = HERE / "corpus" / name
    folder.mkdir(parents=True, exist_ok=True)
    for seed_name, data in seeds.items():
        (folder / seed_name).write_bytes(data)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    builtin = pathlib.Path(sys.argv[1]).read_bytes()
    if len(builtin) != 105014 or builtin[:8] != b"MARQUEE\x1a":
        sys.exit(f"{sys.argv[1]} is not a version 1 presentation file")

    header = builtin[:20]
    # The same show with a title and an author: a version-2 file.
    record = "Night Drive".encode() + b"\0" + "Zoë".encode()
    payload = builtin[20:] + struct.pack("<H", len(record)) + record
    named = (builtin[:8] + struct.pack("<HHII", 2, 0, len(payload), zlib.crc32(payload)) +
             payload)
    write("presentation", {
        "builtin": builtin,
        "reserved_bytes_set": builtin[:10] + b"\xff\x7f" + builtin[12:],
        "header_only": header,
        "version_2": header[:8] + b"\x02\x00" + header[10:],
        "named": named,
        "short_payload": builtin[:20 + 4096],
        "signature_only": builtin[:8],
    })

    program = b"\x7fELF" + bytes(60)
    trailer = b"MQPTRAIL" + struct.pack("<Q", len(program))
    write("appended", {
        "player": program + builtin + trailer,
        "named_player": program + named + trailer,
        "no_trailer": program,
        "trailer_only": b"MQPTRAIL" + struct.pack("<Q", 0),
        "offset_past_end": program + b"MQPTRAIL" + struct.pack("<Q", 1 << 40),
        "not_a_presentation": program + bytes(100) + trailer,
    })

    every_tick = notes([(3 + i % 3, 1 + i % 12, 0, 47) for i in range(64)])
    lively = (b"[M,1][Cc,1,32,63,0,1][Cc,2,64,95,1,2][Tw,0][Ts,3][Tf,2]Hello [Td,1]big[Td,0]"
              b"[Tg,8,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18][Ti,4,100][Tc,44]"
              b"[Sb,0]dark[Sb,1][Pc,5,63,0,0][Pr,0,255][Tm,1,2,3,4,5,6,7,8]"
              b"[Tl,0][Tr,319][Tt,0][Tb,199][Tv,3][Sw,2][M,2][[ [Tw,3] [END]")
    wild_band = struct.pack("<HHHHHB", 65535, 300, 2, 400, 1, 9)
    write("show", {
        "builtin_300_frames": show_input(0),
        "key_at_40": show_input(0, 10),
        "midnight": show_input(7, 0, 200),
        "script_commands": show_input(4, 0, 0, overlay(SCRIPT, lively), overlay(TUNE, every_tick)),
        "closing_effects": show_input(0, 30, 0, overlay(SETTINGS, bytes([3, 5, 7])),
                                      overlay(CLOSING, bytes(c ^ 0xA7 for c in b"Bye for now!"))),
        "wild_band": show_input(2, 0, 0, overlay(BAND, wild_band),
                                overlay(SCROLL_STATE, struct.pack("<HHh", 9, 1000, -5)),
                                overlay(FONT_STATE, struct.pack("<HBBH", 500, 200, 1, 99))),
        "heavy_cycling": show_input(1, 0, 0, overlay(CYCLE, bytes(16) + bytes([255] * 16) +
                                                      bytes(16) + bytes(range(16)) + bytes(16))),
        "no_end_mark": show_input(1, 0, 0, overlay(SCRIPT, b"[" * 3000 + b"x" * 4000)),
        "long_argument": show_input(0, 0, 0, overlay(SCRIPT, b"[Cc,99999,123456,7,8,9][Pr,250,9999]")),
        # The bus kept busy with DAC writes for whole frames: the most port
        # work that can fall between two captures.
        "palette_restore_flood": show_input(0, 0, 0, overlay(SCRIPT, (b"[Pr,0,9999]" * 636)[:6995] + b"[END]")),
    })


if __name__ == "__main__":
    main()

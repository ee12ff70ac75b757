#!/usr/bin/env python3
"""Soak benchmark of marquee-tool render: memory over a long run.

usage: bench/soak.py [--tool PATH] [--hours H] [--wav-only | --no-wav]

Builds a presentation whose tune changes the speaker at every timer tick
(one-tick notes sounding their whole length: gate off, new divisor, gate on),
with palette cycling and a band that moves up and down, and renders it:

  1. H hours of virtual time (default 24) with the dump to /dev/null and the
     speaker log and the standard output each to a FIFO drained here;
  2. the same show, with a WAV to a drained FIFO too, for as long as a WAV
     file holds (about 12.4 hours), or H hours if that is shorter.

Each run's resident memory is sampled every half second from /proc; the
report gives it at the first second, at the last sample and at its
largest, with how fast virtual time ran. Memory that stays flat from the
first second to the last is the goal. This is a benchmark, not a test: it
prints what it measured and exits 1 only when a run fails.
"""
import argparse
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
FRAMES_PER_HOUR = 70 * 3600
UNITS_PER_SECOND = 16 * 1193180
# A WAV file holds (2^32 - 1 - 36) / 2 samples of 48 kHz; a sample lasts
# 59659 / 150 timer units.
WAV_MAX_SAMPLES = (0xFFFFFFFF - 36) // 2

# Payload offsets of the records this show changes.
CYCLE, TUNE, BAND, SCRIPT = 3, 83, 10083, 10378


def retrace_start(k):
    return k * UNITS_PER_SECOND // 70


def samples_before(t_units):
    return (t_units * 150 + 59659 - 1) // 59659


def wav_frame_limit():
    k = WAV_MAX_SAMPLES * 59659 // 150 * 70 // UNITS_PER_SECOND + 2
    while samples_before(retrace_start(k)) > WAV_MAX_SAMPLES:
        k -= 1
    return k


def soak_presentation(builtin):
    data = bytearray(builtin)
    payload = memoryview(data)[20:]
    # Slot 1 rotates entries 32..63 every frame.
    for field, value in enumerate([32, 63, 1, 0, 0]):
        payload[CYCLE + 16 * field + 1] = value
    # 64 notes of one tick (length 47), articulation 0, pitch stepping
    # through the octave: at every tick the last note ends and the next
    # begins.
    notes = bytearray(10000)
    struct.pack_into("<H", notes, 20, 64)
    for i in range(64):
        struct.pack_into("<BBH", notes, 36 + 4 * i, 3 + i % 3, (1 + i % 12) << 4, 47)
    payload[TUNE:TUNE + 10000] = notes
    # The band moves between rows 20 and 160.
    payload[BAND:BAND + 11] = struct.pack("<HHHHHB", 90, 20, 160, 4, 315, 0)
    script = b"[M,1]A long night of scrolling, cycling and beeping. [END]"
    payload[SCRIPT:SCRIPT + len(script)] = script
    struct.pack_into("<I", data, 16, zlib.crc32(payload) & 0xFFFFFFFF)
    return bytes(data)


def drain(path, counts, key):
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 16)
            if not block:
                return
            counts[key] += len(block)


def resident_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def run(tool, presentation, frames, folder, wav):
    sinks = [("speaker log", "--speaker-log"), ("stdout", "--stdout")]
    if wav:
        sinks.append(("wav", "--wav"))
    counts = {key: 0 for key, _ in sinks}
    command = [str(tool), "render", str(presentation), "--frames", str(frames),
               "--dump", "/dev/null", "-q"]
    drains = []
    fifos = []
    for key, option in sinks:
        fifo = folder / key.replace(" ", "-")
        fifos.append(fifo)
        if fifo.exists():
            fifo.unlink()
        os.mkfifo(fifo)
        command += [option, str(fifo)]
        drains.append(threading.Thread(target=drain, args=(fifo, counts, key), daemon=True))
    start = time.monotonic()
    process = subprocess.Popen(command, stderr=subprocess.PIPE)
    for d in drains:
        d.start()
    samples = []
    while process.poll() is None:
        kib = resident_kib(process.pid)
        if kib is not None:
            samples.append((time.monotonic() - start, kib))
        time.sleep(0.5)
    error = process.stderr.read().decode(errors="replace").strip()
    # A drain still waiting for its FIFO to be opened (the run failed before
    # it opened that output) is let go by a writer that opens and closes.
    for fifo in fifos:
        try:
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
    for d in drains:
        d.join(timeout=10)
    return process.returncode, time.monotonic() - start, samples, counts, error


def report(name, frames, result):
    status, seconds, samples, counts, error = result
    virtual_hours = frames / FRAMES_PER_HOUR
    print(f"{name}: {frames} frames ({virtual_hours:.2f} h of virtual time) in {seconds:.1f} s, "
          f"{virtual_hours * 3600 / seconds:.0f} x real time, exit {status}")
    if error:
        print(f"  render said: {error}")
    first = next((kib for at, kib in samples if at >= 1.0), samples[0][1] if samples else None)
    if samples:
        last = samples[-1][1]
        print(f"  resident memory: {first / 1024:.1f} MiB at 1 s, {last / 1024:.1f} MiB "
              f"at {samples[-1][0]:.0f} s, largest {max(k for _, k in samples) / 1024:.1f} MiB "
              f"({len(samples)} samples)")
        # Flat means within a few pages' noise of where it stood at 1 s.
        growth = last - first
        verdict = "flat" if growth <= 1024 else f"grew by {growth / 1024:.1f} MiB"
        print(f"  memory from the first second to the last: {verdict}")
    print("  drained: " + ", ".join(f"{key} {n} bytes" for key, n in counts.items()))
    return status == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default=ROOT / "build/default/apps/marquee-tool")
    parser.add_argument("--hours", type=float, default=24.0)
    parser.add_argument("--no-wav", action="store_true", help="skip the WAV run")
    parser.add_argument("--wav-only", action="store_true", help="only the WAV run")
    args = parser.parse_args()
    tool = pathlib.Path(args.tool)
    if not tool.exists():
        sys.exit(f"soak: no {tool}; build it first (cmake --build --preset default)")
    frames = int(args.hours * FRAMES_PER_HOUR)
    ok = True
    with tempfile.TemporaryDirectory(prefix="marquee-soak-") as temp:
        folder = pathlib.Path(temp)
        builtin = folder / "builtin.mqp"
        subprocess.run([str(tool), "builtin", str(builtin)], check=True)
        presentation = folder / "soak.mqp"
        presentation.write_bytes(soak_presentation(builtin.read_bytes()))
        if not args.wav_only:
            ok &= report("dump, speaker log, stdout", frames,
                         run(tool, presentation, frames, folder, wav=False))
        if not args.no_wav:
            wav_frames = min(frames, wav_frame_limit())
            ok &= report("the same with --wav", wav_frames,
                         run(tool, presentation, wav_frames, folder, wav=True))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

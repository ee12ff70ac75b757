#!/usr/bin/env python3
"""The show as a DOS program on a second PC: Debian's DOSBox.

For the built-in show and one example, marquee-tool build --dos writes the
EXE, and DOSBox runs it under Xvfb as a VGA-only 386 with fixed cycles. While
the show runs, DOSBox's own screenshot key takes pictures of the screen,
which must equal frames that marquee-tool render makes of the same show
(outside the band and the palette entries that cycle); then a key ends the
show. A helper of ours that the autoexec runs after the EXE writes the text
screen (B800h) and the exit code to the mounted drive: the text screen must
equal render's last frame (the closing line on the top row), the exit code
must be 0 and standard output, redirected to a file, what render's --stdout
holds. The built-in show must keep 70 frames a second: at least 60, from
the screenshots that equal one of render's frames band and all. Before the
show, the EXE is started once with too little memory left (DOSBox's LOADFIX
takes it), and once more on a PC that DOSBox makes an EGA one: each time it
must refuse on standard error, saying why, with exit code 1.

--cycles N runs DOSBox at other fixed cycles (below the default the pace is
printed, not checked), --later S takes the screenshots S seconds later and
--builtin-only runs the built-in show alone: they find the fewest cycles
that keep 70 frames a second.

Exit code 77 (a skip for CTest) when dosbox, Xvfb or xdotool is
missing, or when marquee-tool has no DOS player, with the command that
installs it.
"""
import argparse
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77
# Where the screenshots are taken and the key sent, in seconds after the
# DOSBox window appears. DOSBox starts DOS in well under a second and the
# shows here are in mode 13h a second after they start.
SHOT_TIMES = (3.5, 4.5, 5.5, 6.5)
KEY_TIME = 7.5
# The most a run may take: DOSBox hangs, rather than fails, on an
# instruction that its CPU lacks.
RUN_TIMEOUT = 60
FPS = 70
# The built-in show's frames take a few times less than these cycles run in
# a frame: a pace under this one is a wait for a retrace that the show does
# not wait for on the model PC (it measured 35 when the program did).
MIN_BUILTIN_FPS = 60
CYCLES = 30000


# The scratch folder, named in a failure: it is kept then, to look at.
SCRATCH = None


def fail(message):
    print("dosbox_show: FAILED: " + message)
    if SCRATCH:
        print("dosbox_show: the screenshots, logs and files are in " + SCRATCH)
    sys.exit(1)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


# ---------------------------------------------------------------- images


def read_png_rgb(path):
    """A PNG that DOSBox writes (8-bit RGB, not interlaced) as its width,
    height and rows of R, G, B bytes."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + " is not a PNG file")
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 2 or interlace != 0:
                fail(f"{path}: a PNG of depth {depth}, colour type {colour}: not DOSBox's RGB")
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride, bpp = width * 3, 3
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return width, height, bytes(out)


# DOSBox may draw through a 16-bit (5-6-5) surface, so both sides are
# compared at 5 bits of red and blue and 6 of green: a 6-bit DAC component v
# is v >> 1, v and v >> 1; an 8-bit screenshot component is c >> 3, c >> 2
# and c >> 3 (the same for DOSBox's 8-bit DAC scaling, v << 2 with or
# without its top bits repeated below).
DAC_SHIFT = (1, 0, 1)
SHOT_SHIFT = (3, 2, 3)


def shot_planes(width, height, rgb):
    """The 320x200 screen in a screenshot of 640x400 (DOSBox doubles mode
    13h's pixels), as three planes of quantised components."""
    if (width, height) != (640, 400):
        return None
    planes = []
    for c in range(3):
        table = bytes(v >> SHOT_SHIFT[c] for v in range(256))
        rows = [rgb[2 * y * 1920 + c:(2 * y + 1) * 1920:6] for y in range(200)]
        planes.append(b"".join(rows).translate(table))
    return planes


def read_dump(path):
    """The frames of a dump as (k, mode, flags, DAC, body)."""
    data = open(path, "rb").read()
    pos = 0
    while pos < len(data):
        magic, k, _t, mode, flags, _, size = struct.unpack("<4sIqBBHI", data[pos:pos + 24])
        if magic != b"MQFR":
            fail(path + ": not a dump")
        body = data[pos + 24:pos + 24 + size]
        pos += 24 + size
        yield k, mode, flags, body[:768], body[768:]


BYTE_LOWS = int.from_bytes(b"\x01" * 64000, "little")


def differing_pixels(x):
    """How many bytes of the integer x (64,000 of them) are not zero."""
    x |= x >> 4
    x |= x >> 2
    x |= x >> 1
    return (x & BYTE_LOWS).bit_count()


class Expected:
    """A mode 13h frame of render's as the planes a screenshot must hold,
    and the masks of the pixels compared: every pixel whose colour is not an
    entry that cycles, and of those the ones outside the band's rows."""

    def __init__(self, dac, pixels, cycled, band_rows):
        keep = bytes(0 if i in cycled else 255 for i in range(256))
        mask = bytearray(pixels.translate(keep))
        self.with_band = int.from_bytes(mask, "little")
        for y in band_rows:
            mask[y * 320:(y + 1) * 320] = bytes(320)
        self.mask = int.from_bytes(mask, "little")
        self.compared = differing_pixels(self.mask)
        self.planes = []
        for c in range(3):
            table = bytes(dac[3 * i + c] >> DAC_SHIFT[c] for i in range(256))
            self.planes.append(int.from_bytes(pixels.translate(table), "little"))

    def differences(self, shot, with_band=False):
        x = 0
        for c in range(3):
            x |= self.planes[c] ^ shot[c]
        return differing_pixels(x & (self.with_band if with_band else self.mask))


# ---------------------------------------------------------------- DOSBox


def dosbox_conf(drive, captures, autoexec, machine="vgaonly", cycles=CYCLES):
    # VGA only, a 386 on the interpreting core at fixed cycles well above
    # what 70 frames a second of the show take, no sound device (the PC
    # speaker is still programmed), no scaling so that a screenshot is the
    # screen with its pixels doubled.
    return f"""[sdl]
fullscreen=false
output=surface
[dosbox]
machine={machine}
captures={captures}
memsize=16
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=normal
cputype=386
cycles=fixed {cycles}
[mixer]
nosound=true
[speaker]
pcspeaker=true
[dos]
xms=false
ems=false
umb=false
[autoexec]
mount c "{drive}"
c:
{autoexec}exit
"""


def then_dump(command, tag):
    """Batch lines that run command, then the helper with the exit code it
    left: 0, 1, or 2 for 2 and above."""
    return (f"{command}\nIF ERRORLEVEL 2 GOTO {tag}2\nIF ERRORLEVEL 1 GOTO {tag}1\n"
            f"SCRDUMP 0\nGOTO {tag}END\n:{tag}1\nSCRDUMP 1\nGOTO {tag}END\n"
            f":{tag}2\nSCRDUMP 2\n:{tag}END\n")


# The EXE once with less than 130 KB of conventional memory left, then
# once as it is; after each the helper writes the screen and the exit code.
AUTOEXEC = ("@echo off\ncls\nloadfix -500\n" + then_dump("SHOW.EXE", "LOW") +
            "ren SCREEN.BIN LOWMEM.BIN\nloadfix -f\ncls\n" +
            then_dump("SHOW.EXE > STDOUT.TXT", "RUN"))


def xdotool(*args):
    try:
        return run(["xdotool", *args], timeout=20)
    except subprocess.TimeoutExpired:
        fail("xdotool " + " ".join(args) + " did not finish in 20 s (no DOSBox window?)")


def drive_dosbox(conf_path, log_path, later=0.0):
    """Runs DOSBox in the X display of this process: screenshots at
    SHOT_TIMES, a key at KEY_TIME, each later seconds later. Returns the seconds from the window's
    appearance to each screenshot key."""
    # Its home is the scratch folder, so that it writes nothing of its own
    # into the user's.
    env = dict(os.environ, HOME=os.path.dirname(conf_path))
    with open(log_path, "w") as log:
        box = subprocess.Popen(["dosbox", "-conf", conf_path, "-noconsole"], stdout=log,
                               stderr=subprocess.STDOUT, start_new_session=True, env=env)
    try:
        found = xdotool("search", "--sync", "--class", "dosbox")
        windows = found.stdout.split()
        if not windows:
            fail("no DOSBox window appeared: " + found.stderr + open(log_path).read())
        window = windows[0]
        start = time.monotonic()
        # Without a window manager the keys go to the window under the pointer.
        xdotool("windowfocus", window)
        xdotool("mousemove", "--window", window, "20", "20")
        taken = []
        for at in SHOT_TIMES:
            time.sleep(max(0.0, start + later + at - time.monotonic()))
            taken.append(time.monotonic() - start)
            xdotool("key", "--clearmodifiers", "ctrl+F5")
        time.sleep(max(0.0, start + later + KEY_TIME - time.monotonic()))
        xdotool("key", "space")
        try:
            box.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            fail(f"DOSBox did not end within {RUN_TIMEOUT} s of the key: the program hangs "
                 "(DOSBox stops on an instruction its 386 lacks); log: " + log_path)
        return taken
    finally:
        if box.poll() is None:
            os.killpg(box.pid, signal.SIGKILL)
            box.wait()


# ---------------------------------------------------------------- the test


def read_helper_file(what, path, log_path):
    """What the helper wrote after the EXE; its absence is DOSBox's fault
    (no display, no drive), which its log names."""
    if not os.path.isfile(path):
        log = open(log_path, errors="replace").read() if os.path.isfile(log_path) else ""
        fail(f"{what}: DOSBox left no {os.path.basename(path)}: the autoexec did not get "
             "to the helper; DOSBox's log:\n" + log)
    return open(path, "rb").read()


def check_refusal(what, dump, says, log_path):
    """The helper's file after a refusal: one line on the screen (standard
    error) that says it, exit code 1."""
    screen = read_helper_file(what, dump, log_path)
    text = screen[:4000:2].decode("cp437")
    lines = [text[r * 80:(r + 1) * 80].rstrip() for r in range(25)]
    if screen[4000:] != b"1" or not any(says in line for line in lines):
        fail(f"{what} the program should refuse with exit code 1 and say \"{says}\": exit code "
             f"{screen[4000:]!r}, screen:\n" + "\n".join(line for line in lines if line))
    print(f"{what}: exit code 1, \"" + next(line for line in lines if says in line) + "\"")


def check_without_vga(tool, helper, scratch):
    """On an EGA the program refuses before it touches the screen."""
    work = os.path.join(scratch, "ega")
    drive = os.path.join(work, "drive")
    os.makedirs(drive)
    if run([tool, "build", os.path.join(scratch, "builtin.mqp"), "-q", "--dos",
            os.path.join(drive, "SHOW.EXE")]).returncode != 0:
        fail("build --dos of the built-in show failed")
    shutil.copy(helper, os.path.join(drive, "SCRDUMP.COM"))
    conf = os.path.join(work, "dosbox.conf")
    with open(conf, "w") as f:
        f.write(dosbox_conf(drive, work, "@echo off\ncls\n" + then_dump("SHOW.EXE", "EGA"),
                            machine="ega"))
    env = dict(os.environ, HOME=work)
    log_path = os.path.join(work, "dosbox.log")
    # A display that is still taking its leave of the last window can turn
    # the next one away: that is the display's fault, not the program's,
    # and is tried once more.
    for attempt in range(2):
        with open(log_path, "w") as log:
            box = subprocess.Popen(["dosbox", "-conf", conf, "-noconsole"], stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True, env=env)
        try:
            box.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(box.pid, signal.SIGKILL)
            box.wait()
            fail(f"DOSBox as an EGA PC did not end within {RUN_TIMEOUT} s")
        if "Couldn't open X11 display" not in open(log_path, errors="replace").read():
            break
        time.sleep(1)
    check_refusal("on an EGA", os.path.join(drive, "SCREEN.BIN"), "needs a VGA card", log_path)


def check_show(name, source, tool, helper, scratch, cycles, later=0.0, min_fps=None):
    """Runs the show in DOSBox and checks what it showed and left; with
    min_fps, also that it ran at least that many frames a second."""
    work = os.path.join(scratch, name)
    drive = os.path.join(work, "drive")
    captures = os.path.join(work, "captures")
    os.makedirs(drive)
    os.makedirs(captures)
    mqp = os.path.join(work, "show.mqp")
    built = run([tool, "build", source, "-q", "-o", mqp, "--dos", os.path.join(drive, "SHOW.EXE")])
    if built.returncode != 0:
        fail(f"{name}: build --dos: {built.stderr}")
    shutil.copy(helper, os.path.join(drive, "SCRDUMP.COM"))
    info = json.loads(run([tool, "info", mqp, "--json"]).stdout)
    cycled = set()
    for slot in info["cycle_slots"]:
        cycled.update(range(slot["first"], slot["last"] + 1))
    band = info["band"]
    # The band's glyphs are at most 32 rows high (double height), wherever
    # between its top and bottom row it is.
    band_rows = range(min(band["top"], band["row"]), min(200, max(band["bottom"], band["row"]) + 33))

    conf = os.path.join(work, "dosbox.conf")
    with open(conf, "w") as f:
        f.write(dosbox_conf(drive, captures, AUTOEXEC, cycles=cycles))
    taken = drive_dosbox(conf, os.path.join(work, "dosbox.log"), later)

    check_refusal(f"{name}: with 500 KB taken", os.path.join(drive, "LOWMEM.BIN"),
                  "conventional memory", os.path.join(work, "dosbox.log"))

    # Every screenshot is a frame of render's: the best match among the
    # frames the show can have reached by then. DOSBox's clock cannot run
    # ahead of the wall clock, so a screenshot taken s seconds after the
    # window appeared shows a frame no later than 70 (s + 1); it may be any
    # earlier one, as the host may be slower than real time.
    last_frame = int(FPS * (max(taken) + 1))
    dump = os.path.join(work, "render.dump")
    r = run([tool, "render", mqp, "-q", "--frames", str(last_frame), "--dump", dump])
    if r.returncode != 0:
        fail(f"{name}: render: {r.stderr}")
    # Frames that look the same are compared once: (first frame, Expected).
    distinct, seen = [], set()
    for k, mode, flags, dac, pixels in read_dump(dump):
        if mode != 0x13 or flags & 1:
            continue
        if (dac, pixels) not in seen:
            seen.add((dac, pixels))
            distinct.append((k, Expected(dac, pixels, cycled, band_rows)))
    seen = None
    # The frames whose band is on the screenshot too, with the time of each:
    # the show's own pace in DOSBox.
    paced = []
    shots = sorted(p for p in os.listdir(captures) if p.endswith(".png"))
    if len(shots) != len(SHOT_TIMES):
        fail(f"{name}: {len(shots)} screenshots in {captures}, not {len(SHOT_TIMES)}")
    for shot_name, at in zip(shots, taken):
        width, height, rgb = read_png_rgb(os.path.join(captures, shot_name))
        planes = shot_planes(width, height, rgb)
        if planes is None:
            fail(f"{name}: {shot_name} (at {at:.1f} s) is {width}x{height}, not the show's "
                 "320x200 doubled: the show was not on the screen")
        shot = [int.from_bytes(p, "little") for p in planes]
        best_k, best = min(((k, e.differences(shot)) for k, e in distinct), key=lambda b: b[1])
        compared = next(e.compared for k, e in distinct if k == best_k)
        print(f"{name}: {shot_name} at {at:.1f} s is frame {best_k} of render's: {best} of "
              f"{compared} pixels differ")
        if best != 0:
            fail(f"{name}: {shot_name} matches no frame up to {last_frame}: the nearest, frame "
                 f"{best_k}, differs in {best} pixels outside the band and the cycled colours")
        whole_k, whole = min(((k, e.differences(shot, True)) for k, e in distinct),
                             key=lambda b: b[1])
        if whole == 0:
            paced.append((at, whole_k))
    rate = None
    if len(paced) >= 2 and paced[-1][0] - paced[0][0] >= 2:
        rate = (paced[-1][1] - paced[0][1]) / (paced[-1][0] - paced[0][0])
        print(f"{name}: band and all: frame {paced[0][1]} at {paced[0][0]:.1f} s, frame "
              f"{paced[-1][1]} at {paced[-1][0]:.1f} s: {rate:.1f} frames a second at "
              f"cycles=fixed {cycles}")
    if min_fps is not None:
        if rate is None:
            fail(f"{name}: the pace cannot be told: {len(paced)} of the screenshots match a "
                 "frame of render's with the band, and at least two, 2 s apart, are needed")
        if rate < min_fps:
            fail(f"{name}: {rate:.1f} frames a second, not at least {min_fps}, at cycles=fixed "
                 f"{cycles}: about 35 is a retrace wait that waits a whole frame where the "
                 "model PC goes on at once")

    # After the key: the text screen, the exit code, standard output.
    screen = read_helper_file(name, os.path.join(drive, "SCREEN.BIN"),
                              os.path.join(work, "dosbox.log"))
    if screen[4000:] != b"0":
        fail(f"{name}: the show ended with exit code {screen[4000:]!r}, not 0")
    ended = os.path.join(work, "ended.dump")
    stdout = os.path.join(work, "stdout.bin")
    r = run([tool, "render", mqp, "-q", "--key-at", str(last_frame), "--dump", ended, "--stdout",
             stdout])
    if r.returncode != 0:
        fail(f"{name}: render with a key: {r.stderr}")
    *_, (k, mode, _, _, body) = read_dump(ended)
    if mode != 0x03:
        fail(f"{name}: render's last frame is not the text screen")
    if screen[:4000] != body[:4000]:
        got = screen[:160:2].decode("cp437")
        want = body[:160:2].decode("cp437")
        fail(f"{name}: the text screen after the show differs from render's frame {k}: top row "
             f"{got!r}, render's {want!r}")
    got_out = open(os.path.join(drive, "STDOUT.TXT"), "rb").read()
    want_out = open(stdout, "rb").read()
    if got_out != want_out:
        fail(f"{name}: standard output {got_out!r}, render's {want_out!r}")
    print(f"{name}: closing line {screen[:128:2].decode('cp437')!r}, exit code 0, standard "
          f"output {got_out!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--helper", required=True, help="the screen-dump helper, SCRDUMP.COM")
    parser.add_argument("--example", required=True, help="an example's show folder")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    parser.add_argument("--cycles", type=int, default=CYCLES,
                        help=f"DOSBox's fixed cycles (default {CYCLES}); below it the built-in "
                        "show's pace is printed, not checked")
    parser.add_argument("--builtin-only", action="store_true",
                        help="run the built-in show only (to find the cycles it needs)")
    parser.add_argument("--later", type=float, default=0.0, metavar="SECONDS",
                        help="take the screenshots and send the key this much later")
    parser.add_argument("--inside-x", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if not args.inside_x:
        missing = [p for p, cmd in (("dosbox", "dosbox"), ("xvfb", "Xvfb"),
                                    ("xdotool", "xdotool")) if not shutil.which(cmd)]
        if missing:
            print("dosbox_show: skipped: needs " + " ".join(missing) +
                  " (sudo apt-get install " + " ".join(missing) + ")")
            return SKIP
        with tempfile.TemporaryDirectory(prefix="dosbox_show.") as scratch:
            probe = run([args.tool, "build", "--dos", os.path.join(scratch, "PROBE.EXE"), "-q",
                         args.example])
            if "without the DOS player" in probe.stderr:
                print("dosbox_show: skipped: this marquee-tool has no DOS player (sudo apt-get "
                      "install g++-multilib, then build again)")
                return SKIP
        # A display of its own, at 24 bits. The server picks a free number
        # itself (-displayfd): one picked beforehand by looking for lock
        # files can be taken by another test's server in between. It must
        # not reset when one DOSBox closes (-noreset): the next one,
        # started at once, would find no display while it does.
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            xvfb.wait()
            print("dosbox_show: FAILED: Xvfb did not start")
            return 1
        try:
            inner = subprocess.Popen(
                [sys.executable, os.path.abspath(__file__), "--inside-x", "--tool", args.tool,
                 "--helper", args.helper, "--example", args.example, "--cycles",
                 str(args.cycles), "--later", str(args.later)] +
                (["--keep"] if args.keep else []) +
                (["--builtin-only"] if args.builtin_only else []),
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                start_new_session=True, env=dict(os.environ, DISPLAY=":" + number))
            try:
                output, _ = inner.communicate(timeout=4 * RUN_TIMEOUT)
            except subprocess.TimeoutExpired:
                os.killpg(inner.pid, signal.SIGKILL)
                output, _ = inner.communicate()
                print(output + f"dosbox_show: FAILED: the run took more than {4 * RUN_TIMEOUT} s")
                return 1
            sys.stdout.write(output)
            return inner.returncode
        finally:
            xvfb.terminate()
            xvfb.wait()

    global SCRATCH
    scratch = SCRATCH = tempfile.mkdtemp(prefix="dosbox_show.")
    builtin = os.path.join(scratch, "builtin.mqp")
    if run([args.tool, "builtin", builtin]).returncode != 0:
        fail("marquee-tool builtin failed")
    check_show("built-in", builtin, args.tool, args.helper, scratch, args.cycles, args.later,
               MIN_BUILTIN_FPS if args.cycles >= CYCLES else None)
    if not args.builtin_only:
        check_without_vga(args.tool, args.helper, scratch)
        check_show(os.path.basename(os.path.normpath(args.example)), args.example, args.tool,
                   args.helper, scratch, args.cycles, args.later)
    if args.keep:
        print("dosbox_show: kept " + scratch)
    else:
        shutil.rmtree(scratch)
    print("dosbox_show: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

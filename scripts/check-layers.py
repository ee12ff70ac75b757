#!/usr/bin/env python3
"""Checks that every #include of the C++ sources points down the layers.

    check-layers.py [ROOT]      ROOT: the checkout (default: this script's)

Every source of src/, apps/, tools/, bench/, fuzz/ and tests/ belongs to a
room: a folder of src/ (a sub-folder of host/ and authoring/ is a room of its
own), or one of the other five folders. A room includes its own headers and
those of the rooms ALLOWED lists for it. A header that belongs to one host or
one library (SDL, X11, emscripten, the DOS machine's, ImageMagick,
cpp-httplib, Unicorn) is included only where SYSTEM_HEADERS puts it, and the
show's folders reach for no file, window, thread, stream or clock.

An include is looked for as the compiler looks for it: a quoted one first
in the including file's folder, then, quoted or not, in the include roots of
its area (AREAS, as the CMakeLists.txt give them). One found nowhere in the
tree is a system or third-party header.

Prints each include and each file that breaks a rule and exits 1; exits 0
when none does, 2 when ROOT is no checkout.
"""
import argparse
import os
import pathlib
import re
import sys

# Bottom up. Each room of src/ names the rooms it may include besides itself.
ALLOWED = {
    "hw": [],
    "core": ["hw"],
    "audio": ["hw"],
    "files": ["hw", "core"],
    "cycle": ["hw", "core"],
    "tune": ["hw", "core"],
    "scroll": ["hw", "core", "cycle", "tune"],
    "effects": ["hw", "core", "cycle", "tune", "scroll"],
    "show": ["hw", "core", "cycle", "tune", "scroll", "effects"],
    "player": ["hw", "core", "audio", "files"],
    "export": ["hw", "core", "audio", "files"],
    "authoring": ["hw", "core", "files", "export", "authoring/pictures", "authoring/text"],
    # The two rooms use the diagnostics of authoring, never each other.
    "authoring/pictures": ["hw", "core", "files", "export", "authoring"],
    "authoring/text": ["hw", "core", "files", "authoring"],
    # The picture converter (FILE_ROOMS) is a library of its own that only
    # marquee-tool links, so nothing in the libraries below may call it.
    "marquee_picture_convert": ["hw", "core", "files", "export", "authoring", "authoring/pictures"],
    "host/headless": ["hw", "core", "audio", "files", "show", "export"],
    "host/xscaler": ["hw", "player"],
    "host/web": ["hw", "core", "audio", "show", "player"],
    "host/sdl": ["hw", "core", "audio", "files", "show", "player", "export", "host/xscaler"],
    # The show compiled for the real PC, beside its own machine.
    "host/dos": ["hw", "core", "cycle", "tune", "scroll", "effects", "show"],
    # The DOS program run on the model, for the tests and the benchmarks.
    "host/emulated_pc": ["hw", "core", "files"],
    # The local server: it reads, checks, builds and exports show folders.
    "host/studio": ["hw", "core", "audio", "files", "show", "export", "authoring", "authoring/pictures",
                    "authoring/text", "host/headless"],
}
SRC_ROOMS = list(ALLOWED)
HOSTS = [room for room in SRC_ROOMS if room.startswith("host/")]
BELOW_THE_HOSTS = [room for room in SRC_ROOMS if room not in HOSTS and room != "marquee_picture_convert"]
ALLOWED.update({
    # Thin main()s over anything the libraries hold.
    "apps": SRC_ROOMS,
    # The build-time converters and generators need the records, the file
    # helpers, the glyph text and the PNG writer.
    "tools": ["hw", "core", "files", "export", "authoring/text"],
    # The benchmarks time the headless host and the model PC, and read the
    # whole-show fuzzer's inputs; no window, page or server.
    "bench": BELOW_THE_HOSTS + ["host/headless", "host/emulated_pc", "fuzz"],
    # The fuzzers feed the libraries below the hosts.
    "fuzz": BELOW_THE_HOSTS,
    "tests": SRC_ROOMS,
})

# Files linked into a library apart from their folder's (src/CMakeLists.txt),
# by path under src/ without the suffix.
FILE_ROOMS = {
    "authoring/pictures/magick_image": "marquee_picture_convert",
    "authoring/pictures/picture_convert": "marquee_picture_convert",
}

# The folders checked: the folders their compiles look in for an include
# after the including file's own, and whether a source may sit straight in
# the folder (a file straight in src/, apps/ or tests/ is built by nothing).
AREAS = {
    "src": (["src"], False),
    "apps": (["src"], False),
    "tools": (["tools", "src"], True),
    "bench": ([".", "src"], True),
    "fuzz": ([".", "src"], True),
    "tests": (["tests", "src"], False),
}

AREA_NAMES = ", ".join(f"{area}/" for area in list(AREAS)[:-1]) + f" and {list(AREAS)[-1]}/"

# Headers of one host or one library: their family, the pattern of their
# names, and the rooms (or folders of tests/ and bench/) that may include
# them.
SYSTEM_HEADERS = [
    ("SDL", r"SDL2?/.*|SDL(_\w+)?\.h", ["host/sdl", "tests/host_sdl", "bench/window_floor"]),
    ("X11", r"X11/.*", ["host/xscaler", "host/sdl", "tests/host_sdl", "bench/window_floor"]),
    ("emscripten", r"emscripten(/.*|\.h)", ["host/web"]),
    ("the DOS machine's",
     r"(dos|conio|i86|bios|dpmi|go32|pc|crt0)\.h|sys/(farptr|nearptr|movedata|segments|exceptn)\.h",
     ["host/dos"]),
    ("ImageMagick", r"Magick\+\+(/.*|\.h)|(MagickCore|MagickWand|magick)/.*", ["marquee_picture_convert"]),
    ("cpp-httplib", r"httplib\.h", ["host/studio"]),
    ("Unicorn", r"unicorn/.*", ["host/emulated_pc", "tests"]),
]

# The machine and the show run unchanged on every target, driven by one
# integer clock: they know no file, thread, stream or clock of the host.
SHOW_FOLDERS = {"hw", "core", "cycle", "tune", "scroll", "effects", "show"}
FORBIDDEN_IN_SHOW = [
    ("a file", r"fstream|filesystem|cstdio|stdio\.h|unistd\.h|fcntl\.h|dirent\.h|sys/.*"),
    ("a thread", r"thread|mutex|shared_mutex|condition_variable|future|semaphore|latch|barrier"
                 r"|stop_token|pthread\.h|threads\.h"),
    ("a stream", r"iostream|istream|ostream|sstream|spanstream|syncstream|strstream|streambuf"
                 r"|iomanip|ios|iosfwd|print"),
    ("a clock", r"chrono|ctime|time\.h"),
]

# The checkout's build folders, which hold generated sources.
SKIPPED_TOP = {"build", "out"}
SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".hxx", ".inc", ".ipp", ".c", ".cc", ".cpp", ".cxx"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# Folders of src/ whose sub-folders are rooms of their own.
WINGS = {"host", "authoring"}
THIS = "scripts/check-layers.py"


def src_room(relative: pathlib.PurePosixPath) -> str:
    """The room of a file under src/; empty for a file straight in src/."""
    stem = str(relative.with_suffix(""))
    if stem in FILE_ROOMS:
        return FILE_ROOMS[stem]
    parts = relative.parts[:-1]
    if not parts:
        return ""
    return "/".join(parts[:2]) if parts[0] in WINGS else parts[0]


def room_of(relative: pathlib.PurePosixPath) -> str:
    """The room of a file at this path under the checkout; empty for one
    straight in the checkout."""
    if len(relative.parts) == 1:
        return ""
    if relative.parts[0] == "src":
        return src_room(pathlib.PurePosixPath(*relative.parts[1:]))
    return relative.parts[0]


def place_of(relative: pathlib.PurePosixPath) -> str:
    """The folder of a file as SYSTEM_HEADERS names it: under src/ without
    the src/, elsewhere from the checkout."""
    parts = relative.parts[1:-1] if relative.parts[0] == "src" else relative.parts[:-1]
    return "/".join(parts)


def may_use(room: str, place: str, where: list) -> bool:
    return any(room == w or place == w or place.startswith(w + "/") for w in where)


def resolve(root: pathlib.Path, including: pathlib.Path, kind: str, header: str):
    """The file an include names, as a path under the checkout; None for a
    system or third-party header; a string for one outside the checkout."""
    area = including.relative_to(root).parts[0]
    folders = [including.parent] if kind == '"' else []
    folders += [root / folder for folder in AREAS[area][0]]
    for folder in folders:
        candidate = pathlib.Path(os.path.normpath(folder / header))
        if not candidate.is_file():
            continue
        try:
            return pathlib.PurePosixPath(candidate.relative_to(root).as_posix())
        except ValueError:
            return str(candidate)
    return None


def system_faults(room: str, place: str, header: str) -> list:
    faults = []
    for family, pattern, where in SYSTEM_HEADERS:
        if re.fullmatch(pattern, header) and not may_use(room, place, where):
            faults.append(f"{family} headers belong in {' and '.join(where)} alone")
    if room in SHOW_FOLDERS:
        for what, pattern in FORBIDDEN_IN_SHOW:
            if re.fullmatch(pattern, header):
                faults.append(f"that is {what}, and the machine and the show know no file, thread, "
                              "stream, clock or host")
    return faults


def sources(root: pathlib.Path):
    for area in AREAS:
        for path in sorted((root / area).rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                yield area, path


def strays(root: pathlib.Path):
    """Sources outside the areas: in the checkout's other folders, past the
    builds (a folder with a CMakeCache.txt, build/, out/), the hidden ones
    and node_modules."""
    for folder, subfolders, names in os.walk(root):
        here = pathlib.Path(folder)
        if here == root:
            subfolders[:] = [name for name in subfolders if name not in AREAS and name not in SKIPPED_TOP]
        subfolders[:] = sorted(name for name in subfolders if not name.startswith(".") and name != "node_modules"
                               and not (here / name / "CMakeCache.txt").exists())
        for name in sorted(names):
            if pathlib.Path(name).suffix in SOURCE_SUFFIXES:
                yield here / name


def check(root: pathlib.Path) -> list:
    """Every fault of the tree at root, one line each."""
    faults = []
    for path in strays(root):
        faults.append(f"{path.relative_to(root).as_posix()}: a source outside {AREA_NAMES} belongs to no "
                      "room; move it into the folder of its layer")
    for area, path in sources(root):
        relative = pathlib.PurePosixPath(path.relative_to(root).as_posix())
        room = room_of(relative)
        if len(relative.parts) == 2 and not AREAS[area][1]:
            faults.append(f"{relative}: a file straight in {area}/ belongs to no room; move it into "
                          "the folder of its layer")
            continue
        if room not in ALLOWED:
            faults.append(f"{relative}: folder {room} has no place in the layers; give it a line, "
                          f"with what it may include, in the table of {THIS}")
            continue
        place = place_of(relative)
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, header = m.groups()
            written = f"<{header}>" if kind == "<" else f'"{header}"'
            where = f"{relative}:{number}"
            target = resolve(root, path, kind, header)
            if target is None:
                for why in system_faults(room, place, header):
                    faults.append(f"{where}: {room} reaches {written}; {why}")
            elif isinstance(target, str):
                faults.append(f"{where}: {room} includes {written}, which is {target}, outside the "
                              "checkout; name a header of the tree or a system one")
            else:
                target_room = room_of(target)
                if target_room != room and target_room not in ALLOWED[room]:
                    faults.append(f"{where}: {room} includes {written} ({target}, in "
                                  f"{target_room or 'no room'}), which is not below it")
    return faults


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     epilog="Exit 0 when every include keeps the layers, 1 naming each "
                                     "one that breaks them, 2 on bad usage.")
    parser.add_argument("root", nargs="?", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent,
                        help="the checkout to check, or its src/ (default: the one holding "
                        "this script)")
    root = parser.parse_args().root.resolve()
    # The src/ folder of a checkout stands for the checkout: the includes
    # of src/ are checked against the rules of every folder beside it.
    if root.name == "src" and not (root / "src").is_dir() and root.parent.joinpath("src") == root:
        root = root.parent
    if not (root / "src").is_dir():
        parser.error(f"{root} holds no src/; name the checkout, not a folder inside it")
    faults = check(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

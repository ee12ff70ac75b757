#!/usr/bin/env python3
"""Checks that every #include in src/ points down the layers.

A folder may include its own headers and those of the folders listed for it
below; a show folder never includes a host, SDL, X11 or the file system.
Prints each include that breaks a rule and exits 1; exits 0 when none does.
"""
import pathlib
import re
import sys

# Bottom up. Each folder names what it may include besides itself.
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
    "host/headless": ["hw", "core", "audio", "files", "show", "export"],
    "host/xscaler": ["hw", "player"],
    "host/web": ["hw", "core", "audio", "show", "player"],
    "host/sdl": ["hw", "core", "audio", "files", "show", "player", "export", "host/xscaler"],
}
SHOW_FOLDERS = {"hw", "core", "cycle", "tune", "scroll", "effects", "show"}
# System headers the machine and the show must not reach for.
FORBIDDEN_IN_SHOW = re.compile(r"^(SDL|X11/|fstream|filesystem|cstdio|unistd\.h|sys/)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


# Folders whose sub-folders are layers of their own.
WINGS = {"host", "authoring"}


def folder_of(path: pathlib.Path, src: pathlib.Path) -> str:
    parts = path.relative_to(src).parts[:-1]
    return "/".join(parts[:2]) if parts[0] in WINGS else parts[0]


def header_folder(header: str) -> str:
    parts = header.split("/")
    return "/".join(parts[:2]) if parts[0] in WINGS and len(parts) > 2 else parts[0]


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src").resolve()
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = folder_of(path, src)
        if folder not in ALLOWED:
            faults.append(f"{path}: folder {folder} has no place in the layers; add it to {__file__}")
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, header = m.groups()
            where = f"{path.relative_to(src.parent)}:{number}"
            if kind == "<":
                if folder in SHOW_FOLDERS and FORBIDDEN_IN_SHOW.match(header):
                    faults.append(f"{where}: {folder} reaches <{header}>; the machine and the show "
                                  "know no window, file or host")
                continue
            target = header_folder(header)
            if target not in ALLOWED:
                continue  # generated or third-party headers
            if target != folder and target not in ALLOWED[folder]:
                faults.append(f"{where}: {folder} includes {header}, which is not below it")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

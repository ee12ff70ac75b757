#!/usr/bin/env python3
"""After ./run.sh, the README's commands work as written.

Clones the checkout, runs ./run.sh there without a display and with a
scratch HOME (embedding the web player that this build already has, so
that no emscripten build runs), then, with the bin folder that run.sh
installed into on the PATH, the README's "Make your own show" commands by
name, a web page of the show, and the README's cmake --install. Exits 77
(skipped) where there is no git checkout to clone or no web player to
embed.
"""

import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doc_commands  # noqa: E402

SKIP = 77
WEB_PARTS = ["page.html", "marquee_web.js", "marquee_web.wasm", "page.js", "audio_worklet.js"]


def section_lines(readme, heading, command_names):
    """The ```sh command lines under a '## heading' of the README."""
    text = readme.read_text(encoding="utf-8")
    start = text.index(f"## {heading}\n")
    end = text.find("\n## ", start + 1)
    part = text[start:end if end >= 0 else len(text)]
    with tempfile.NamedTemporaryFile("w", suffix=".md", delete=False) as f:
        f.write(part)
    try:
        first_line = text[:start].count("\n")
        lines = [line for line in doc_commands.document_lines(f.name, "README.md", command_names)
                 if line.in_block]
        for line in lines:
            number = int(line.where.rsplit(":", 1)[1]) + first_line
            line.where = f"README.md:{number}"
        return lines
    finally:
        os.unlink(f.name)


def run(argv, cwd, env, timeout):
    r = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=timeout)
    return r.returncode, r.stdout.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", required=True, type=Path, help="the checkout to clone")
    parser.add_argument("--web-player", required=True, type=Path,
                        help="the web preset's output to embed (build/web/web)")
    args = parser.parse_args()
    source = args.source.resolve()
    web = args.web_player.resolve()

    probe = subprocess.run(["git", "-C", str(source), "rev-parse", "--is-inside-work-tree"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        print(f"fresh clone: {source} is no git checkout; skipped")
        return SKIP
    missing = [p for p in WEB_PARTS if not (web / p).is_file()]
    if missing:
        print(f"fresh clone: no web player in {web} to embed ({missing[0]} is missing): build the "
              "web preset first; skipped")
        return SKIP
    dirty = subprocess.run(["git", "-C", str(source), "status", "--porcelain"],
                           stdout=subprocess.PIPE).stdout.decode().strip()
    if dirty:
        print("fresh clone: note: the checkout has changes that are not committed; the clone "
              "tests the last commit")

    with tempfile.TemporaryDirectory(prefix="marquee-fresh-clone-") as scratch:
        scratch = Path(scratch)
        clone, home, work = scratch / "clone", scratch / "home", scratch / "work"
        home.mkdir()
        work.mkdir()
        status, output = run(["git", "clone", "--quiet", "--no-hardlinks", str(source),
                              str(clone)], scratch, None, 300)
        if status != 0:
            print(f"fresh clone: git clone failed:\n{output}")
            return 1

        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "PREFIX", "MARQUEE_PARSE_ONLY")}
        env["HOME"] = str(home)
        env["MARQUEE_WEB_PLAYER_DIR"] = str(web)
        env.setdefault("MARQUEE_JOBS", "4")
        bin_dir = home / ".local" / "bin"
        env["PATH"] = ":".join(p for p in env.get("PATH", "").split(":")
                               if Path(p).resolve() != bin_dir.resolve())
        started = time.monotonic()
        status, output = run(["./run.sh"], clone, env, 3000)
        took = time.monotonic() - started
        print(f"fresh clone: ./run.sh took {took:.0f} s (MARQUEE_JOBS={env['MARQUEE_JOBS']})")
        lines = output.strip().split("\n")
        failed = []
        if status != 0:
            print(f"fresh clone: ./run.sh exited {status}:\n{output}")
            return 1
        # Quiet: its closing line and the line that puts the bin folder on
        # the PATH, nothing else.
        closing = r"^marquee: built in \d+ s and installed under ~/\.local \(log: build/run\.log\); "
        if len(lines) != 2 or not re.match(closing, lines[0]):
            failed.append(f"./run.sh should say what it did in one closing line, then the PATH "
                          f"line; it printed:\n{output}")
        path_line = 'export PATH="$HOME/.local/bin:$PATH"'
        if not lines[-1].endswith(path_line):
            failed.append(f"./run.sh's last line should end with {path_line}; it printed:\n"
                          f"{output}")
        for made in ("out/show.gif", "out/show.mp4"):
            if not (clone / made).is_file():
                failed.append(f"./run.sh without a display should render {made}")
        for installed in ("bin/marquee-tool", "share/man/man1/marquee-tool.1",
                          "share/man/man1/marquee.1", "share/doc/marquee/README.md"):
            if not (home / ".local" / installed).is_file():
                failed.append(f"./run.sh did not install ~/.local/{installed}")
        if failed:
            print("\n".join("FAILED " + f for f in failed))
            return 1

        # The line run.sh gave, then the README's commands by name.
        env["PATH"] = f"{bin_dir}:{env['PATH']}"
        runner = doc_commands.Runner("marquee-tool", work, env=env)
        # Only the section's ```sh lines: the command names matter to inline
        # spans alone.
        shown = section_lines(clone / "README.md", "Make your own show", [])
        if not shown:
            print("FAILED the README has no commands under 'Make your own show'")
            return 1
        for line in shown:
            runner.carry_out(line)
        page = doc_commands.Line("build --html", "marquee-tool build myshow --html myshow.html",
                                 ["marquee-tool", "build", "myshow", "--html", "myshow.html"],
                                 True)
        runner.carry_out(page)
        report, _ = doc_commands.report(runner.results)
        print("\n".join(report))
        status, info = runner.call(["marquee-tool", "info", "myshow.html"])
        if status != 0 or "Marquee web page" not in info:
            print(f"FAILED marquee-tool info myshow.html (exit {status}):\n{info}")
            return 1
        if any(r.status == "skipped" for r in runner.results):
            print("FAILED after ./run.sh nothing the README shows may be missing")
            return 1
        if runner.failures():
            return 1
        # The README's install by hand, from the build run.sh made.
        status, output = run(["cmake", "--install", "build/default", "--prefix",
                              str(scratch / "by-hand")], clone, env, 300)
        if status != 0:
            print(f"FAILED cmake --install build/default after ./run.sh:\n{output}")
            return 1
        ran = ", ".join(shlex.join(r.command) for r in runner.results)
        print(f"fresh clone: passed: ./run.sh, then {ran}, then cmake --install")
        return 0


if __name__ == "__main__":
    sys.exit(main())

"""The command lines the documents show, and a runner that carries them out.

A document's command lines are those of its ```sh blocks (a line ending in
a backslash goes on with the next; '#' starts a comment) and its inline
code spans that start with marquee-tool and a command. A --help text's are
the lines of its "examples:" section. A runner carries a document's lines
out in order, in one scratch folder: marquee-tool lines with the tool under
test, cp, mv and mkdir with those programs; any other program (cmake, the
build's own tools) is left to the person who builds.
"""

import os
import re
import shlex
import subprocess
from dataclasses import dataclass, field
from pathlib import Path

TOOL = "marquee-tool"
FILE_COMMANDS = {"cp", "mv", "mkdir"}
# The commands that run to their end without a window; play, studio (a
# server that runs until Ctrl+C) and the rest are only parsed. render runs
# headless when the line says how long.
HEADLESS = {"new", "unpack", "check", "info", "build", "builtin", "fonts"}

FENCE = re.compile(r"^```\s*(\w*)\s*$")
INLINE = re.compile(r"`(marquee-tool[^`]*)`")


@dataclass
class Line:
    where: str  # "docs/authoring.md:72" or "render --help"
    text: str  # the command line as shown, continuations joined
    words: list  # as the shell splits it, without comments
    in_block: bool  # from a ```sh block or a help's examples (runnable)


def split(text):
    """The shell's words of a line, comments left out; None if it does not split."""
    try:
        return shlex.split(text, comments=True)
    except ValueError:
        return None


def joined_lines(lines, first_number):
    """(number, text) for each logical line: a trailing backslash joins the next."""
    out, pending, start = [], "", None
    for i, raw in enumerate(lines):
        number = first_number + i
        if start is None:
            start = number
        if raw.rstrip().endswith("\\"):
            pending += raw.rstrip()[:-1] + " "
            continue
        out.append((start, pending + raw))
        pending, start = "", None
    if pending:
        out.append((start, pending))
    return out


def commands_of(words):
    """The commands of a line that joins several with && or ;."""
    commands, current = [], []
    for w in words:
        if w in ("&&", ";"):
            if current:
                commands.append(current)
            current = []
        else:
            current.append(w)
    if current:
        commands.append(current)
    return commands


def is_tool(word):
    return os.path.basename(word) == TOOL


def document_lines(path, shown_as, command_names):
    """Every command line of a Markdown document, in the order it shows them."""
    text = Path(path).read_text(encoding="utf-8")
    lines = text.split("\n")
    out = []
    in_fence, language, block, block_start = False, "", [], 0
    prose = []  # (line number, text) outside fences, for the inline spans
    for number, line in enumerate(lines, start=1):
        m = FENCE.match(line)
        if m and not in_fence:
            in_fence, language, block, block_start = True, m.group(1), [], number + 1
            continue
        if m and in_fence and m.group(1) == "":
            in_fence = False
            if language in ("sh", "bash", "shell"):
                for start, logical in joined_lines(block, block_start):
                    words = split(logical)
                    if words:
                        out.append(Line(f"{shown_as}:{start}", logical.strip(), words, True))
            continue
        if in_fence:
            block.append(line)
        else:
            prose.append((number, line))
    # Inline spans may run over a line break in the prose.
    offsets, flat = [], ""
    for number, line in prose:
        offsets.append((len(flat), number))
        flat += line + "\n"
    for m in INLINE.finditer(flat):
        number = max(n for at, n in offsets if at <= m.start())
        span = " ".join(m.group(1).split())
        words = split(span)
        if not words or len(words) < 2:
            continue  # the program's name, not a command line
        if words[1] not in command_names and not words[1].startswith("--"):
            continue  # a placeholder (COMMAND), an output, a message
        out.append(Line(f"{shown_as}:{number}", span, words, False))
    return out


def help_example_lines(help_text, shown_as):
    """The lines of a help text's examples: section."""
    out, in_examples = [], False
    for line in help_text.split("\n"):
        if re.match(r"^examples?:\s*$", line):
            in_examples = True
            continue
        if in_examples and not line.strip():
            in_examples = False
            continue
        if in_examples and line.strip().startswith(TOOL + " "):
            words = split(line.strip())
            if words:
                out.append(Line(shown_as, line.strip(), words, True))
    return out


@dataclass
class Result:
    line: Line
    command: list
    status: str  # "parsed", "ran", "skipped", "failed", "left"
    why: str = ""


@dataclass
class Runner:
    """Carries out command lines in one scratch folder, in order."""

    tool: str  # the marquee-tool under test (a path, or the name to find on PATH)
    scratch: Path
    env: dict = field(default_factory=dict)
    results: list = field(default_factory=list)
    not_made: set = field(default_factory=set)  # outputs of lines that were skipped

    def environment(self, parse_only):
        env = dict(os.environ)
        env.update(self.env)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "MARQUEE_PARSE_ONLY"):
            env.pop(name, None)
        if parse_only:
            env["MARQUEE_PARSE_ONLY"] = "1"
        return env

    def call(self, argv, parse_only=False, timeout=600):
        try:
            r = subprocess.run(argv, cwd=self.scratch, env=self.environment(parse_only),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=timeout)
        except subprocess.TimeoutExpired:
            return -1, f"did not finish in {timeout} s"
        except OSError as e:
            return -1, str(e)
        return r.returncode, r.stdout.decode(errors="replace")

    def note(self, line, command, status, why=""):
        self.results.append(Result(line, command, status, why))

    def runs_headless(self, args):
        if not args:
            return False
        if args[0] == "render":
            return "--frames" in args or "--key-at" in args
        return args[0] in HEADLESS

    def carry_out(self, line, run=True):
        """Parses each marquee-tool command of line; runs it when run and it
        finishes headless, and carries out the file commands."""
        for command in commands_of(line.words):
            if any(w in ("|", ">", ">>", "<") for w in command):
                self.note(line, command, "failed",
                          "a pipe or redirection: the docs' test runs plain command lines only")
                continue
            program, args = command[0], command[1:]
            if not is_tool(program):
                if run and program in FILE_COMMANDS:
                    status, output = self.call(command)
                    if status != 0:
                        self.note(line, command, "failed", output.strip())
                    else:
                        self.note(line, command, "ran")
                else:
                    self.note(line, command, "left", f"{program} is not marquee-tool")
                continue
            status, output = self.call([self.tool] + args, parse_only=True)
            if status != 0:
                self.note(line, command, "failed",
                          f"the parser refuses it (exit {status}): {output.strip()}")
                continue
            if not (run and self.runs_headless(args)):
                self.note(line, command, "parsed")
                continue
            needs = [w for w in args if w in self.not_made]
            if needs:
                self.note(line, command, "skipped", f"needs {needs[0]}, which was not made")
                continue
            status, output = self.call([self.tool] + args)
            why = self.cannot_here(args, output) if status == 1 else ""
            if why:
                self.not_made.update(outputs_of(args))
                self.note(line, command, "skipped", why)
            elif status != 0:
                self.note(line, command, "failed", f"exit {status}: {output.strip()}")
            else:
                self.note(line, command, "ran")

    @staticmethod
    def cannot_here(args, output):
        """Why a run that failed could not work on this machine, or ""."""
        if "--html" in args and "without the web player" in output:
            return "this marquee-tool has no web player"
        if "--exe" in args and "no marquee program" in output:
            return "this build has no marquee program (SDL 2 was not found)"
        if "--video" in args and "ffmpeg" in output and "install" in output:
            return "ffmpeg is not installed"
        return ""

    def failures(self):
        return [r for r in self.results if r.status == "failed"]


def outputs_of(args):
    """The files a build or render line names as its outputs."""
    names = []
    for option in ("-o", "--exe", "--html", "--video", "--gif", "--dump", "--wav"):
        for i, w in enumerate(args[:-1]):
            if w == option:
                names.append(args[i + 1])
    return names


def report(results):
    """One line a failure, with its output, then the counts."""
    lines = []
    for r in results:
        if r.status == "failed":
            lines.append(f"FAILED {r.line.where}: {shlex.join(r.command)}")
            for out in r.why.splitlines()[-8:]:
                lines.append(f"    {out}")
    counts = {}
    for r in results:
        counts[r.status] = counts.get(r.status, 0) + 1
    for r in results:
        if r.status == "skipped":
            lines.append(f"skipped {r.line.where}: {shlex.join(r.command)}: {r.why}")
    return lines, counts

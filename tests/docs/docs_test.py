#!/usr/bin/env python3
"""The docs are executable: every marquee-tool command line that the README,
docs/*.md and the commands' --help examples show is parsed by the real
parser (MARQUEE_PARSE_ONLY=1), and those of ```sh blocks and help examples
that finish headless (new, unpack, check, info, build, builtin, fonts, and
render with --frames or --key-at) run too, in order, one scratch folder a
document, set up as the document says. A command line that the parser
refuses, a run that fails and a file a line names that is not there all
fail the test. With --part help it checks instead that each command's
--help names every option the parser knows.

The commands are found at run time from 'marquee-tool --help', so that a
new command's help examples are covered as soon as it is registered.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doc_commands  # noqa: E402

# What a document's scratch folder holds before its first line, as the
# text says: step 2 of the tutorial copies the lava cave of the examples,
# and the built-in show's notes run in a checkout, which has docs/images.
SEEDS = {
    "docs/authoring.md": [("lava-falls.png", "examples/lava-falls/picture.png")],
    "docs/builtin-show.md": [("docs/images/", None)],
}


def output_of(argv, parse_only=False):
    env = dict(os.environ, MARQUEE_PARSE_ONLY="1") if parse_only else None
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, env=env, timeout=60)
    return r.returncode, r.stdout.decode(errors="replace")


def command_names(tool):
    """The commands 'marquee-tool --help' lists under "commands:"."""
    status, text = output_of([tool, "--help"])
    if status != 0:
        sys.exit(f"docs: {tool} --help exited {status}:\n{text}")
    names, listing = [], False
    for line in text.split("\n"):
        if line.strip() == "commands:":
            listing = True
            continue
        if listing and not line.strip():
            break
        if listing:
            m = re.match(r"^  (\S+)", line)
            if m:
                names.append(m.group(1))
    if not names:
        sys.exit(f"docs: {tool} --help lists no commands:\n{text}")
    return names


def command_paths(tool, names):
    """Each command with what the parser knows of it: (path, options, help)."""
    out, todo = [], [[n] for n in names]
    while todo:
        path = todo.pop(0)
        status, text = output_of([tool] + path, parse_only=True)
        if status != 0:
            sys.exit(f"docs: MARQUEE_PARSE_ONLY=1 {tool} {' '.join(path)} exited {status}:\n{text}")
        known = json.loads(text.strip().split("\n")[-1])
        status, help_text = output_of([tool] + path + ["--help"])
        if status != 0:
            sys.exit(f"docs: {tool} {' '.join(path)} --help exited {status}:\n{help_text}")
        out.append((path, known["options"], help_text))
        todo += [path + [sub] for sub in known["commands"]]
    return out


def seed(scratch, source, document):
    for target, origin in SEEDS.get(document, []):
        if origin is None:
            (scratch / target).mkdir(parents=True, exist_ok=True)
        else:
            (scratch / target).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(source / origin, scratch / target)


def check_commands(tool, source, work):
    names = command_names(tool)
    results = []
    documents = ["README.md"] + sorted(
        str(p.relative_to(source)) for p in (source / "docs").glob("*.md"))
    shown = 0
    for document in documents:
        scratch = work / document.replace("/", "_")
        scratch.mkdir()
        seed(scratch, source, document)
        runner = doc_commands.Runner(tool, scratch)
        for line in doc_commands.document_lines(source / document, document, names):
            shown += 1
            runner.carry_out(line, run=line.in_block)
        results += runner.results

    # The help examples run where a show folder and a presentation file of
    # the names they use are there already.
    for path, _, help_text in command_paths(tool, names):
        lines = doc_commands.help_example_lines(help_text, " ".join(path) + " --help")
        if not lines:
            continue
        scratch = work / ("help_" + "_".join(path))
        scratch.mkdir()
        runner = doc_commands.Runner(tool, scratch)
        for args in (["new", "myshow"], ["builtin", "show.mqp"]):
            status, output = runner.call([tool] + args)
            if status != 0:
                sys.exit(f"docs: {tool} {' '.join(args)} failed:\n{output}")
        for line in lines:
            shown += 1
            runner.carry_out(line)
        results += runner.results

    lines, counts = doc_commands.report(results)
    for line in lines:
        print(line)
    tool_lines = sum(1 for r in results if doc_commands.is_tool(r.command[0]))
    print(f"docs: {shown} command lines shown, {tool_lines} of marquee-tool; " +
          ", ".join(f"{n} {status}" for status, n in sorted(counts.items())))
    if tool_lines == 0:
        print("docs: FAILED: no marquee-tool command line found; is the extraction broken?")
        return 1
    return 1 if any(r.status == "failed" for r in results) else 0


def check_help(tool):
    """Each command's --help names every option its parser takes."""
    missing = []
    paths = command_paths(tool, command_names(tool))
    for path, options, help_text in paths:
        for option in options:
            if not re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", help_text):
                missing.append(f"'marquee-tool {' '.join(path)} --help' does not name {option}")
    for m in missing:
        print("FAILED " + m)
    print(f"help: {len(paths)} commands, {sum(len(o) for _, o, _ in paths)} options, "
          f"{len(missing)} not named")
    return 1 if missing else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True, help="the marquee-tool to test")
    parser.add_argument("--source", required=True, type=Path, help="the checkout")
    parser.add_argument("--part", choices=["commands", "help"], default="commands")
    args = parser.parse_args()
    tool = str(Path(args.tool).resolve())
    if args.part == "help":
        return check_help(tool)
    with tempfile.TemporaryDirectory(prefix="marquee-docs-") as work:
        return check_commands(tool, args.source.resolve(), Path(work))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Benchmark of the studio's edit path: a PUT of an example's script to its
answer (the file on disk, the show built and checked, the diagnostics), and
on to the built presentation fetched, as the page does after each edit.

usage: bench/studio_edit.py [--tool PATH] [--edits N] [EXAMPLE...]

Runs 'marquee-tool studio --no-browser' on a scratch copy of each example
(default: all of examples/) and makes N edits (default 50) of its script,
each adding one character at the end of its first line, every other one a
character the show cannot draw, so that half the builds fail with a
diagnostic. Prints the median and the 90th percentile of each, in
milliseconds; the goal is the diagnostics well under 50 ms. Needs a
marquee-tool built with the studio page (the web preset); exits 1 when the
studio cannot start. A benchmark, not a test: it only reports.
"""
import argparse
import hashlib
import http.client
import json
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def call(port, token, method, path, body=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    conn.request(method, f"/{token}{path}", body=body,
                 headers={"Host": f"127.0.0.1:{port}"})
    r = conn.getresponse()
    data = r.read()
    conn.close()
    return r.status, data


def bench(tool, example, edits, scratch):
    show = scratch / example.name
    shutil.copytree(example, show)
    proc = subprocess.Popen([tool, "studio", str(show), "--no-browser"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    line = proc.stdout.readline().decode()
    if "studio at http://127.0.0.1:" not in line:
        proc.wait()
        sys.exit("studio_edit: the studio did not start: " + line + proc.stderr.read().decode())
    rest = line.split("studio at http://127.0.0.1:", 1)[1].strip()
    port, token = int(rest.split("/")[0]), rest.split("/")[1]
    try:
        text = (show / "script.txt").read_bytes()
        version = hashlib.sha256(text).hexdigest()
        to_answer, to_presentation = [], []
        for i in range(edits):
            first, _, others = text.partition(b"\n")
            edit = first + ("\u2603" if i % 2 else "x").encode() + b"\n" + others
            start = time.perf_counter()
            status, body = call(port, token, "PUT",
                                f"/api/file?name=script.txt&version={version}", edit)
            answered = time.perf_counter()
            if status != 200:
                sys.exit(f"studio_edit: the edit got {status}: {body[:200]}")
            version = json.loads(body)["version"]
            status, _ = call(port, token, "GET", "/api/presentation")
            fetched = time.perf_counter()
            to_answer.append((answered - start) * 1000)
            to_presentation.append((fetched - start) * 1000)
            text = edit if i % 2 == 0 else text
            if i % 2:  # the unbuildable edit is put back on the next round
                text = first + b"\n" + others
    finally:
        proc.terminate()
        proc.wait()

    def q(xs, p):
        return sorted(xs)[min(len(xs) - 1, int(p * len(xs)))]
    print(f"{example.name:14} edit to diagnostics: median {statistics.median(to_answer):6.2f} ms, "
          f"p90 {q(to_answer, 0.9):6.2f} ms; to presentation: median "
          f"{statistics.median(to_presentation):6.2f} ms, p90 {q(to_presentation, 0.9):6.2f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", default=str(ROOT / "build/default/apps/marquee-tool"))
    parser.add_argument("--edits", type=int, default=50)
    parser.add_argument("examples", nargs="*")
    args = parser.parse_args()
    examples = [Path(e) for e in args.examples] or sorted(
        p for p in (ROOT / "examples").iterdir() if (p / "show.toml").is_file())
    scratch = Path(tempfile.mkdtemp(prefix="marquee-studio-bench-"))
    try:
        for example in examples:
            bench(args.tool, example.resolve(), args.edits, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()

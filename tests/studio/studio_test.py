#!/usr/bin/env python3
"""The studio tried from outside, as a browser or another program on the
machine would: a real HTTP client against the studio's server on a scratch
copy of an example show. Every request it must refuse (no token, a wrong
Host or Origin, a name with '..', an absolute one, one that leads out
through a symbolic link, a body too large, a malformed request, an unknown
address, an edit made on an older version) is refused with nothing changed
on disk; an edit is on disk before its answer; a server killed in the middle
of a save leaves the file old or new, never a part.

The server is studio_rig, the studio of 'marquee-tool studio' with a page of
the test's own, so that it runs where the web player is not built; the
command itself is tried where this marquee-tool has its page.
"""

import argparse
import hashlib
import http.client
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.dont_write_bytecode = True

PAGE = b"<!doctype html><title>stand-in</title><script>const t='__MARQUEE_STUDIO_TOKEN__';</script>"
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAILED " + what)
    return ok


def sha(data):
    return hashlib.sha256(data).hexdigest()


def snapshot(root):
    """Every file under root (links as where they lead), as bytes."""
    out = {}
    for p in sorted(Path(root).rglob("*")):
        if p.is_symlink():
            out[str(p.relative_to(root))] = "-> " + os.readlink(p)
        elif p.is_file():
            out[str(p.relative_to(root))] = p.read_bytes()
    return out


class Studio:
    def __init__(self, argv, env, cwd):
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, env=env, cwd=cwd)
        line = self.proc.stdout.readline().decode()
        self.first_line = line
        if "studio at http://127.0.0.1:" not in line:
            self.url = None
            return
        self.url = line.split("studio at ", 1)[1].strip()
        rest = self.url[len("http://127.0.0.1:"):]
        self.port = int(rest.split("/")[0])
        self.token = rest.split("/")[1]

    def stop(self, sig=signal.SIGINT, timeout=10):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def call(self, method, path, body=None, headers=None, host=None, token=True):
        """(status, headers, body) of one request; path under /TOKEN when token."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        target = ("/" + self.token if token else "") + path
        conn.putrequest(method, target, skip_host=True, skip_accept_encoding=True)
        if host is not False:
            conn.putheader("Host", host or f"127.0.0.1:{self.port}")
        for k, v in (headers or {}).items():
            conn.putheader(k, v)
        if body is not None:
            conn.putheader("Content-Length", str(len(body)))
        conn.endheaders(body)
        r = conn.getresponse()
        data = r.read()
        conn.close()
        return r.status, dict(r.getheaders()), data

    def raw(self, request_bytes):
        """The status line's code for bytes sent as they are; 0 if none."""
        s = socket.create_connection(("127.0.0.1", self.port), timeout=30)
        try:
            s.sendall(request_bytes)
        except OSError:
            pass
        data = b""
        try:
            while b"\r\n" not in data:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        except OSError:
            pass
        s.close()
        try:
            return int(data.split(b" ", 2)[1])
        except (IndexError, ValueError):
            return 0

    def put(self, name, version, body):
        q = f"/api/file?name={name}&version={version}"
        status, _, data = self.call("PUT", q, body)
        return status, (json.loads(data) if data else {})


class Events:
    """The event stream, read on a thread of its own."""

    def __init__(self, studio, last_id=None):
        self.items = []
        self.ids = []
        self.lock = threading.Condition()
        self.conn = http.client.HTTPConnection("127.0.0.1", studio.port, timeout=60)
        self.conn.putrequest("GET", f"/{studio.token}/api/events", skip_host=True,
                             skip_accept_encoding=True)
        self.conn.putheader("Host", f"localhost:{studio.port}")
        if last_id is not None:
            self.conn.putheader("Last-Event-ID", str(last_id))
        self.conn.endheaders()
        self.response = self.conn.getresponse()
        self.status = self.response.status
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        name, number = None, None
        try:
            for raw in self.response:
                line = raw.decode().rstrip("\n")
                if line.startswith("id: "):
                    number = int(line[4:])
                elif line.startswith("event: "):
                    name = line[7:]
                elif line.startswith("data: ") and name:
                    with self.lock:
                        self.items.append((name, json.loads(line[6:])))
                        self.ids.append(number)
                        self.lock.notify_all()
        except (OSError, ValueError, http.client.HTTPException):
            pass

    def wait_for(self, test, timeout=20):
        end = time.time() + timeout
        with self.lock:
            while True:
                for item in self.items:
                    if test(*item):
                        return item
                left = end - time.time()
                if left <= 0:
                    return None
                self.lock.wait(left)


def refusals(st, show, scratch):
    """Each request that must be refused, with what it must get."""
    p = st.port
    before = snapshot(scratch)
    version = sha((show / "script.txt").read_bytes())
    edit = b"an edit that must not land [END]"
    cases = [
        ("no token", lambda: st.call("GET", "/api/folder", token=False)[0], 403),
        ("no token, the root", lambda: st.call("GET", "/", token=False)[0], 403),
        ("a wrong token", lambda: st.call("GET", "/" + "0" * 32 + "/api/folder", token=False)[0], 403),
        ("the token cut short",
         lambda: st.call("GET", "/" + st.token[:-1] + "/api/folder", token=False)[0], 403),
        ("a wrong token on a write",
         lambda: st.call("PUT", "/" + "f" * 32 + f"/api/file?name=script.txt&version={version}",
                         edit, token=False)[0], 403),
        ("another Host", lambda: st.call("GET", "/api/folder", host=f"evil.example:{p}")[0], 403),
        ("a Host without the port", lambda: st.call("GET", "/api/folder", host="127.0.0.1")[0], 403),
        ("a Host on another port", lambda: st.call("GET", "/api/folder", host="localhost:1")[0], 403),
        ("no Host", lambda: st.raw(f"GET /{st.token}/api/folder HTTP/1.0\r\n\r\n".encode()), 403),
        ("another site's Origin",
         lambda: st.put_with_origin("http://evil.example", version, edit), 403),
        ("a null Origin", lambda: st.put_with_origin("null", version, edit), 403),
        ("an Origin on another port",
         lambda: st.put_with_origin(f"http://127.0.0.1:{p + 1}", version, edit), 403),
        ("an https Origin", lambda: st.put_with_origin(f"https://127.0.0.1:{p}", version, edit), 403),
        ("a name with ..", lambda: st.put("../outside.txt", "new", edit)[0], 400),
        ("a name with .. inside", lambda: st.put("fonts/../../outside.txt", "new", edit)[0], 400),
        ("an absolute name", lambda: st.put(str(scratch / "outside.txt"), "new", edit)[0], 400),
        ("an absolute name read", lambda: st.call("GET", "/api/file?name=/etc/passwd")[0], 400),
        ("a name show.toml does not name", lambda: st.put("notes.txt", "new", edit)[0], 404),
        ("a folder's name", lambda: st.call("GET", "/api/file?name=fonts")[0], 404),
        ("a text file over 1 MiB",
         lambda: st.put("script.txt", version, b"a" * (1024 * 1024 + 1))[0], 413),
        ("a picture over 64 MiB", lambda: st.raw(
            f"PUT /{st.token}/api/file?name=picture.png&version=x HTTP/1.1\r\nHost: 127.0.0.1:{p}\r\n"
            f"Content-Length: {64 * 1024 * 1024 + 1}\r\n\r\n".encode() + b"\0" * 65536), 413),
        ("an image over 64 MiB", lambda: st.raw(
            f"PUT /{st.token}/api/picture?version=x HTTP/1.1\r\nHost: 127.0.0.1:{p}\r\n"
            f"Content-Length: {64 * 1024 * 1024 + 1}\r\n\r\n".encode()), 413),
        ("an export request too long", lambda: st.call(
            "POST", "/api/export", b'{"kind":"mqp","x":"' + b"a" * 10000 + b'"}')[0], 413),
        ("a request line that is not HTTP", lambda: st.raw(b"HELLO THERE\r\n\r\n"), 400),
        ("a header without a colon", lambda: st.raw(
            f"GET /{st.token}/api/folder HTTP/1.1\r\nHost 127.0.0.1:{p}\r\n\r\n".encode()), (400, 403)),
        ("an export that is not JSON", lambda: st.call("POST", "/api/export", b"{kind: mqp")[0], 400),
        ("an export of an unknown kind",
         lambda: st.call("POST", "/api/export", b'{"kind":"zip"}')[0], 400),
        ("an export with an unknown member",
         lambda: st.call("POST", "/api/export", b'{"kind":"mqp","path":"/tmp/x"}')[0], 400),
        ("an export that is a list", lambda: st.call("POST", "/api/export", b'["mqp"]')[0], 400),
        ("a form's body", lambda: st.call(
            "PUT", f"/api/file?version={version}", b"name=script.txt",
            headers={"Content-Type": "application/x-www-form-urlencoded"})[0], 415),
        ("a multipart body", lambda: st.call(
            "PUT", f"/api/file?name=script.txt&version={version}",
            b"--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx\r\n--b--\r\n",
            headers={"Content-Type": "multipart/form-data; boundary=b"})[0], 415),
        ("a write without a version",
         lambda: st.call("PUT", "/api/file?name=script.txt", edit)[0], 400),
        ("a name given twice", lambda: st.call(
            "PUT", f"/api/file?name=script.txt&name=../x&version={version}", edit)[0], 400),
        ("a write on an older version", lambda: st.put("script.txt", "0" * 64, edit)[0], 409),
        ("a new file that is there", lambda: st.put("script.txt", "new", edit)[0], 409),
        ("a picture on an older version",
         lambda: st.call("PUT", "/api/picture?version=" + "0" * 64, b"GIF89a")[0], 409),
        ("an unknown address", lambda: st.call("GET", "/api/nothing")[0], 404),
        ("a file by its own address", lambda: st.call("GET", "/show.toml")[0], 404),
        ("the API's folder", lambda: st.call("GET", "/api/")[0], 404),
        ("a climb in the address", lambda: st.call("GET", "/../../etc/passwd")[0], 404),
        ("a write to the folder's listing", lambda: st.call("PUT", "/api/folder", edit)[0], 405),
        ("a delete", lambda: st.call("DELETE", f"/api/file?name=script.txt&version={version}")[0],
         405),
        ("a write to the page", lambda: st.call("POST", "/", edit)[0], 405),
    ]
    for what, call, expected in cases:
        try:
            got = call()
        except (OSError, http.client.HTTPException) as e:
            got = f"no answer ({e})"
        check(got in (expected if isinstance(expected, tuple) else (expected,)),
              f"{what}: expected {expected}, got {got}")
        check(snapshot(scratch) == before, f"{what}: the files changed on disk")

    # The 409 says which version is on disk.
    status, answer = st.put("script.txt", "0" * 64, edit)
    check(answer.get("version") == version, f"a 409 names the current version: {answer}")


def symlink_out(st, show, scratch):
    """A file show.toml names that leads out of the folder through a link."""
    (scratch / "outside.txt").write_bytes(b"someone else's text\n")
    os.symlink("../outside.txt", show / "escape.txt")
    manifest = (show / "show.toml").read_bytes()
    added = manifest + b'\n[fonts]\nbank4 = "escape.txt"\n'
    if b"[fonts]" in manifest:
        added = manifest.replace(b"[fonts]", b'[fonts]\nbank4 = "escape.txt"', 1)
    status, answer = st.put("show.toml", sha(manifest), added)
    check(status == 200, f"show.toml naming a link out is written: {status} {answer}")
    check(any(d["file"] == "show.toml" and "outside" in d["message"]
              for d in answer.get("diagnostics", [])),
          f"the build says the link leads outside: {answer.get('diagnostics')}")
    before = snapshot(scratch)
    for what, (status, _, body) in [
            ("read", st.call("GET", "/api/file?name=escape.txt")),
            ("write", st.call("PUT", "/api/file?name=escape.txt&version=" +
                              sha(b"someone else's text\n"), b"taken over\n")),
            ("write as new", st.call("PUT", "/api/file?name=escape.txt&version=new", b"x\n"))]:
        check(status == 403, f"a {what} through a link out of the folder: expected 403, got {status}")
        check(b"someone else" not in body, f"a {what} through a link out shows the file")
    check(snapshot(scratch) == before, "a link out of the folder: the files changed on disk")
    status, _, body = st.call("GET", "/api/folder")
    check(b"someone else" not in body, "the folder's listing shows a file outside the folder")
    status, answer = st.put("show.toml", sha(added), manifest)
    check(status == 200 and answer.get("built"), f"show.toml put back: {status} {answer}")
    os.remove(show / "escape.txt")


def edits(st, show, scratch, tool):
    status, headers, page = st.call("GET", "/")
    check(status == 200 and st.token.encode() in page and b"__MARQUEE_STUDIO_TOKEN__" not in page,
          f"the page carries its token: {status}")
    check(headers.get("Cache-Control") == "no-store", "the page is not kept in caches")

    status, _, body = st.call("GET", "/api/folder")
    folder = json.loads(body)
    for name in ("show.toml", "script.txt", "tune.txt", "picture.png"):
        entry = folder["files"].get(name)
        if not check(entry is not None, f"the folder lists {name}: {sorted(folder['files'])}"):
            continue
        data = (show / name).read_bytes()
        check(entry["version"] == sha(data), f"{name}'s version is its digest")
        if name == "picture.png":
            check(entry.get("binary") and entry.get("bytes") == len(data), f"{name} is bytes")
        else:
            check(entry.get("text") == data.decode(), f"{name}'s text is as on disk")
    check(folder["diagnostics"] == [] and folder["built"], "the example builds cleanly")

    good = scratch / "good.mqp"
    subprocess.run([tool, "build", str(show), "-o", str(good), "-q"], check=True)
    status, headers, first = st.call("GET", "/api/presentation")
    check(status == 200 and first == good.read_bytes(),
          "the presentation is what 'marquee-tool build -o' writes")

    events = Events(st)
    check(events.status == 200, f"the event stream opens: {events.status}")
    # An edit that does not build: on disk at the answer, its error placed,
    # and the last good show still served.
    script = (show / "script.txt").read_bytes()
    broken = b"Line one\nLine \xe2\x82\xac two [END]"
    status, answer = st.put("script.txt", sha(script), broken)
    check(status == 200 and (show / "script.txt").read_bytes() == broken,
          "an edit is on disk when its answer comes")
    check(answer.get("version") == sha(broken), "the answer names the new version")
    check(answer.get("built") is False, "a script with a character the show lacks does not build")
    places = [(d["file"], d["line"], d["column"], d["severity"]) for d in answer["diagnostics"]]
    check(("script.txt", 2, 6, "error") in places, f"the error is at line 2, column 6: {places}")
    out = subprocess.run([tool, "check", str(show)], capture_output=True, text=True)
    for d in answer["diagnostics"]:
        line = f"{show}/{d['file']}:{d['line']}:{d['column']}: {d['severity']}: {d['message']}"
        check(line in out.stderr, f"a diagnostic is what check prints: {line}\n{out.stderr}")
    status, headers, kept = st.call("GET", "/api/presentation")
    check(kept == first, "the last good presentation stays served while an edit does not build")
    generation = answer["generation"]
    check(events.wait_for(lambda n, d: n == "diagnostics" and d["generation"] == generation)
          is not None, "the diagnostics come on the event stream")
    status, _, body = st.call("GET", "/api/check")
    check(json.loads(body)["built"] is False, "check says the show does not build")

    fixed = b"Hello from the studio [END]"
    status, answer = st.put("script.txt", sha(broken), fixed)
    check(status == 200 and answer["built"] and answer["diagnostics"] == [],
          f"the fixed script builds: {answer}")
    subprocess.run([tool, "build", str(show), "-o", str(good), "-q"], check=True)
    status, headers, now = st.call("GET", "/api/presentation")
    check(now == good.read_bytes(), "the new presentation is what build writes now")
    check(headers.get("X-Generation") == str(answer["generation"]), "it names its generation")

    # A dropped image of another size and format becomes the picture.
    image = scratch / "photo.png"
    subprocess.run(["convert", "-size", "400x300", "gradient:red-blue", str(image)], check=True)
    picture = (show / "picture.png").read_bytes()
    status, _, body = st.call("PUT", f"/api/picture?version={sha(picture)}", image.read_bytes(),
                              headers={"Content-Type": "image/png"})
    answer = json.loads(body)
    check(status == 200 and answer["built"], f"a dropped image is taken as the picture: {body[:300]}")
    now = (show / "picture.png").read_bytes()
    check(now[:8] == b"\x89PNG\r\n\x1a\n" and now != picture and answer["version"] == sha(now),
          "the picture file is the converted image")

    # A page that lost its stream and comes back goes on after the last
    # event it had, with nothing lost and nothing twice.
    with events.lock:
        had = list(zip(events.ids, events.items))
    check(len(had) >= 2 and [i for i, _ in had] == list(range(had[0][0], had[0][0] + len(had))),
          f"events are numbered in order: {[i for i, _ in had]}")
    back = Events(st, last_id=had[0][0])
    check(back.wait_for(lambda n, d: (n, d) == had[1][1]) is not None and
          back.items[0] == had[1][1], "a reconnect with Last-Event-ID goes on after that event")

    # Another program saves the tune as editors do, by a rename.
    tune = (show / "tune.txt").read_bytes() + b"\nL8 C D E\n"
    temp = show / ".tune.txt.swp"
    temp.write_bytes(tune)
    os.rename(temp, show / "tune.txt")
    changed = events.wait_for(lambda n, d: n == "changed" and d["name"] == "tune.txt")
    check(changed is not None and changed[1]["version"] == sha(tune),
          f"a save by another program is a changed event with its version: {changed}")
    check(events.wait_for(lambda n, d: n == "built" and d["generation"] > answer["generation"])
          is not None, "a save by another program is built")
    check(not any(n == "changed" and d["name"] == "script.txt" for n, d in events.items),
          "the studio's own writes are not told as changes by another program")
    return events


def exports(st, show, scratch, events):
    before_files = set(os.listdir(scratch))
    status, _, body = st.call("POST", "/api/export", b'{"kind": "mqp"}')
    check(status == 202, f"an export starts: {status} {body}")
    job = json.loads(body)
    check(job["path"] == str(scratch / "show.mqp"), f"it goes beside the folder: {job}")
    done = events.wait_for(lambda n, d: n == "exported" and d["job"] == job["job"])
    status, _, presentation = st.call("GET", "/api/presentation")
    check(done is not None and "path" in done[1] and
          (scratch / "show.mqp").read_bytes() == presentation, f"the .mqp is written: {done}")
    status, _, body = st.call("POST", "/api/export", b'{"kind": "mqp"}')
    check(status == 202, "an export the studio wrote is written again without asking")
    events.wait_for(lambda n, d: n == "exported" and d["job"] == json.loads(body)["job"])

    (scratch / "show.gif").write_bytes(b"someone's own GIF")
    status, _, body = st.call("POST", "/api/export", b'{"kind": "gif", "frames": 20}')
    check(status == 409 and json.loads(body).get("exists") == str(scratch / "show.gif"),
          f"a file the studio did not write is not replaced unasked: {status} {body}")
    check((scratch / "show.gif").read_bytes() == b"someone's own GIF", "the file is untouched")
    status, _, body = st.call("POST", "/api/export",
                              b'{"kind": "gif", "frames": 20, "replace": true}')
    check(status == 202, f"it is replaced when the page says so: {status} {body}")
    job = json.loads(body)["job"]
    done = events.wait_for(lambda n, d: n == "exported" and d["job"] == job, timeout=120)
    check(done is not None and "path" in done[1] and
          (scratch / "show.gif").read_bytes()[:6] == b"GIF89a", f"the GIF is written: {done}")
    check(events.wait_for(lambda n, d: n == "progress" and d["job"] == job and
                          d["done"] == d["total"] == 20) is not None, "the GIF's progress ends at 20")
    status, _, body = st.call("POST", "/api/export", b'{"kind": "dos"}')
    check(status in (202, 501), f"a DOS program is made or said to be missing: {status}")
    left = set(os.listdir(scratch)) - before_files - {"show.mqp", "show.gif"}
    check(not any(".tmp" in n for n in left), f"exports leave no temporaries: {left}")


def lock_and_signals(rig, show, scratch, env, st):
    second = subprocess.run([rig, str(show), str(scratch / "page.html")], env=env,
                            capture_output=True, text=True, timeout=30)
    check(second.returncode == 1 and f"127.0.0.1:{st.port}" in second.stderr and
          st.token not in second.stderr,
          f"a second studio on the folder names the first without its token: "
          f"{second.returncode} {second.stderr}")
    locks = list((scratch / "run").rglob("*.lock"))
    check(len(locks) == 1 and st.token not in locks[0].read_text(),
          f"the lock is outside the folder and holds no token: {locks}")
    code = st.stop(signal.SIGINT)
    check(code == 0, f"Ctrl+C ends the studio with 0: {code}")
    check(not list((scratch / "run").rglob("*.lock")), "Ctrl+C removes the lock")

    killed = Studio([rig, str(show), str(scratch / "page.html")], env, scratch)
    killed.stop(signal.SIGKILL)
    again = Studio([rig, str(show), str(scratch / "page.html")], env, scratch)
    check(again.url is not None, f"the lock of a killed studio is taken over: {again.first_line}")
    code = again.stop(signal.SIGTERM)
    check(code == 0, f"SIGTERM ends the studio with 0: {code}")


def browser_opening(rig, show, scratch, env):
    """The browser is given a file only the user can read, never the token."""
    log = scratch / "browser.log"
    fake = scratch / "fake-browser"
    fake.write_text("#!/bin/sh\n"
                    f"{{ echo \"$@\"; stat -c %a \"$1\"; cat \"$1\"; }} > {log}.part\n"
                    f"mv {log}.part {log}\n")
    fake.chmod(0o755)
    st = Studio([rig, str(show), str(scratch / "page.html"), "0", "--browser"],
                dict(env, BROWSER=str(fake)), scratch)
    end = time.time() + 20
    while not log.exists() and time.time() < end:
        time.sleep(0.05)
    if not check(st.url is not None and log.exists(), "the browser is started"):
        st.stop()
        return
    argv, mode, page = log.read_text().split("\n", 2)
    check(st.token not in argv, f"the token is not on the browser's command line: {argv}")
    check(mode == "600", f"the file the browser opens is the user's alone: {mode}")
    check(st.url in page, "the file sends the browser to the studio's address")
    check(Path(argv).exists(), "the file is there while the studio runs")
    check(st.stop() == 0 and not Path(argv).exists(), "the file goes with the studio")


def killed_mid_save(rig, show, scratch, env):
    """SIGKILL during a large save, at a random moment or at the moment the
    save first shows on disk: the file is old or new."""
    rng = random.Random(26)
    old = (show / "picture.png").read_bytes()
    others = {k: v for k, v in snapshot(show).items() if k != "picture.png"}
    for attempt in range(10):
        st = Studio([rig, str(show), str(scratch / "page.html")], env, scratch)
        if not check(st.url is not None, f"the studio starts again: {st.first_line}"):
            return
        current = (show / "picture.png").read_bytes()
        new = bytes([attempt + 1]) * (48 * 1024 * 1024)
        request = (f"PUT /{st.token}/api/file?name=picture.png&version={sha(current)} HTTP/1.1\r\n"
                   f"Host: 127.0.0.1:{st.port}\r\nContent-Length: {len(new)}\r\n\r\n").encode() + new
        sender = threading.Thread(target=st.raw, args=(request,), daemon=True)
        entries = set(os.listdir(show))
        sender.start()
        if attempt % 2 == 0:
            time.sleep(rng.uniform(0.0, 0.3))
        else:
            # At the first sign of the save: the file or the folder changing.
            stat = os.stat(show / "picture.png")
            end = time.time() + 10
            while time.time() < end:
                now = os.stat(show / "picture.png")
                if (now.st_size, now.st_mtime_ns, now.st_ino) != \
                        (stat.st_size, stat.st_mtime_ns, stat.st_ino) or \
                        set(os.listdir(show)) != entries:
                    break
        st.stop(signal.SIGKILL)
        sender.join(10)
        after = (show / "picture.png").read_bytes()
        check(after in (current, new), f"kill {attempt}: picture.png is neither old nor new "
                                       f"({len(after)} bytes)")
        now = {k: v for k, v in snapshot(show).items() if k != "picture.png"}
        stray = [k for k in now if k not in others]
        check(all(now.get(k) == v for k, v in others.items()),
              f"kill {attempt}: another file changed")
        # A temporary the kill left is the only thing that may be new.
        for k in stray:
            check(".tmp" in k, f"kill {attempt}: a stray file {k}")
            os.remove(show / k)
    (show / "picture.png").write_bytes(old)


def the_command(tool, scratch, env):
    """marquee-tool studio itself: with its page, or saying it has none."""
    show = scratch / "tool-show"
    shutil.copytree(scratch / "show", show)
    st = Studio([tool, "studio", str(show), "--no-browser", "--port", "0"], env, scratch)
    if st.url is None:
        code = st.stop()
        err = st.proc.stderr.read().decode()
        check(code == 1 and "without the studio page" in err,
              f"a marquee-tool without the page says so: {code} {err}")
        return
    status, _, page = st.call("GET", "/")
    check(status == 200 and st.token.encode() in page, "marquee-tool studio serves its page")
    check(st.stop(signal.SIGINT) == 0, "marquee-tool studio ends with 0 at Ctrl+C")
    made = scratch / "made-here"
    st = Studio([tool, "studio", str(made), "--no-browser"], env, scratch)
    check(st.url is not None and (made / "show.toml").is_file(), "a new folder is made as new makes it")
    st.stop()
    for what, argv, code, says in [
            ("a folder that is no show folder", [tool, "studio", str(scratch)], 2, "no show.toml"),
            ("a file", [tool, "studio", str(scratch / "page.html")], 2, "not a folder"),
            ("a port past 65535", [tool, "studio", str(show), "--port", "70000"], 2, "--port")]:
        r = subprocess.run(argv, capture_output=True, text=True, env=env, timeout=30)
        check(r.returncode == code and says in r.stderr,
              f"{what}: expected exit {code} saying {says!r}: {r.returncode} {r.stderr}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rig", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--source", required=True, type=Path)
    args = parser.parse_args()
    args.rig = str(Path(args.rig).resolve())
    args.tool = str(Path(args.tool).resolve())
    args.source = args.source.resolve()
    scratch = Path(tempfile.mkdtemp(prefix="marquee-studio-"))
    try:
        show = scratch / "show"
        shutil.copytree(args.source / "examples" / "lava-falls", show)
        (scratch / "page.html").write_bytes(PAGE)
        (scratch / "outside.txt").write_bytes(b"someone else's text\n")
        (scratch / "run").mkdir(mode=0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=str(scratch / "run"), BROWSER="", DISPLAY="",
                   WAYLAND_DISPLAY="")
        st = Studio([args.rig, str(show), str(scratch / "page.html")], env, scratch)
        if st.url is None:
            print("FAILED the studio did not start: " + st.first_line +
                  st.proc.stderr.read().decode())
            return 1

        def put_with_origin(origin, version, body):
            return st.call("PUT", f"/api/file?name=script.txt&version={version}", body,
                           headers={"Origin": origin})[0]
        st.put_with_origin = put_with_origin

        status, _, _ = st.call("GET", "/api/folder", headers={"Origin": f"http://localhost:{st.port}"})
        check(status == 200, f"the page's own Origin is served: {status}")
        refusals(st, show, scratch)
        symlink_out(st, show, scratch)
        events = edits(st, show, scratch, args.tool)
        exports(st, show, scratch, events)
        lock_and_signals(args.rig, show, scratch, env, st)
        browser_opening(args.rig, show, scratch, env)
        killed_mid_save(args.rig, show, scratch, env)
        the_command(args.tool, scratch, env)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"studio: {len(FAILURES)} failed" if FAILURES else "studio: all held")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())

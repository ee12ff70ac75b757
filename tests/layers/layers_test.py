#!/usr/bin/env python3
"""The layer check refuses each kind of include that breaks the layers.

    layers_test.py --source CHECKOUT

Copies the sources of the checkout into a scratch folder, plants one
include (or one file) at a time and runs scripts/check-layers.py on the
copy: every planted fault must be named, with its file, line and header,
and nothing else; the plants that keep the layers must pass, and so must
the checkout itself.
"""

import argparse
import importlib.util
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the checkout

SOURCE = None  # the checkout, from --source

# A plant: the files it adds (path in the copy, text), and the faults
# expected, each as the start of its line and the words it must hold.
REFUSED = [
    # A quoted include is resolved against the including file's folder.
    ({"src/scroll/planted.cpp": '#include "../host/sdl/window.h"\n'},
     [("src/scroll/planted.cpp:1: ", ['"../host/sdl/window.h"', "src/host/sdl/window.h", "host/sdl",
                                      "not below"])]),
    ({"src/cycle/planted.cpp": '#include "cycle.h"\n#include "./../effects/startup.h"\n'},
     [("src/cycle/planted.cpp:2: ", ['"./../effects/startup.h"', "effects", "not below"])]),
    # An include in brackets is found in the include root too.
    ({"src/tune/planted.cpp": "#include <scroll/band.h>\n"},
     [("src/tune/planted.cpp:1: ", ["<scroll/band.h>", "scroll", "not below"])]),
    # Each host's headers stay in that host.
    ({"src/player/planted.cpp": "#include <SDL.h>\n"},
     [("src/player/planted.cpp:1: ", ["<SDL.h>", "SDL", "host/sdl"])]),
    ({"src/core/planted.h": "#pragma once\n#include <SDL2/SDL_audio.h>\n"},
     [("src/core/planted.h:2: ", ["<SDL2/SDL_audio.h>", "SDL"])]),
    ({"src/export/planted.cpp": "#include <X11/Xlib.h>\n"},
     [("src/export/planted.cpp:1: ", ["<X11/Xlib.h>", "X11", "host/xscaler"])]),
    ({"src/files/planted.cpp": "#include <emscripten.h>\n"},
     [("src/files/planted.cpp:1: ", ["<emscripten.h>", "emscripten", "host/web"])]),
    ({"src/host/sdl/planted.cpp": "#include <emscripten/html5.h>\n"},
     [("src/host/sdl/planted.cpp:1: ", ["<emscripten/html5.h>", "emscripten"])]),
    ({"src/hw/planted.cpp": "#include <dos.h>\n"},
     [("src/hw/planted.cpp:1: ", ["<dos.h>", "DOS", "host/dos"])]),
    ({"src/host/headless/planted.cpp": "#include <sys/farptr.h>\n"},
     [("src/host/headless/planted.cpp:1: ", ["<sys/farptr.h>", "DOS"])]),
    # The DOS machine's own headers are for the DOS player alone.
    ({"src/host/dos/dos_machine.h": "#pragma once\n", "src/show/planted.cpp": '#include "host/dos/dos_machine.h"\n'},
     [("src/show/planted.cpp:1: ", ["host/dos", "not below"])]),
    # ImageMagick is the picture converter's alone, even within its folder.
    ({"src/authoring/text/planted.cpp": "#include <Magick++.h>\n"},
     [("src/authoring/text/planted.cpp:1: ", ["<Magick++.h>", "ImageMagick", "marquee_picture_convert"])]),
    ({"src/authoring/pictures/planted.cpp": "#include <MagickCore/MagickCore.h>\n"},
     [("src/authoring/pictures/planted.cpp:1: ", ["<MagickCore/MagickCore.h>", "ImageMagick"])]),
    ({"src/authoring/pictures/planted.cpp": '#include "authoring/pictures/magick_image.h"\n'},
     [("src/authoring/pictures/planted.cpp:1: ", ["magick_image.h", "marquee_picture_convert", "not below"])]),
    ({"src/host/headless/planted.cpp": "#include <httplib.h>\n"},
     [("src/host/headless/planted.cpp:1: ", ["<httplib.h>", "cpp-httplib", "host/studio"])]),
    ({"src/host/headless/planted.cpp": "#include <unicorn/unicorn.h>\n"},
     [("src/host/headless/planted.cpp:1: ", ["<unicorn/unicorn.h>", "Unicorn", "host/emulated_pc"])]),
    ({"bench/planted.cpp": "#include <unicorn/unicorn.h>\n"},
     [("bench/planted.cpp:1: ", ["<unicorn/unicorn.h>", "Unicorn"])]),
    # The machine and the show know no file, thread, stream or clock.
    ({"src/show/planted.cpp": "#include <thread>\n"},
     [("src/show/planted.cpp:1: ", ["<thread>", "a thread"])]),
    ({"src/effects/planted.cpp": "#include <iostream>\n"},
     [("src/effects/planted.cpp:1: ", ["<iostream>", "a stream"])]),
    ({"src/tune/planted.cpp": "#include <mutex>\n#include <sstream>\n"},
     [("src/tune/planted.cpp:1: ", ["<mutex>", "a thread"]),
      ("src/tune/planted.cpp:2: ", ["<sstream>", "a stream"])]),
    ({"src/core/planted.cpp": "#include <chrono>\n"},
     [("src/core/planted.cpp:1: ", ["<chrono>", "a clock"])]),
    ({"src/hw/planted.cpp": "#include <ctime>\n"},
     [("src/hw/planted.cpp:1: ", ["<ctime>", "a clock"])]),
    ({"src/cycle/planted.cpp": "#include <fstream>\n#include <stdio.h>\n"},
     [("src/cycle/planted.cpp:1: ", ["<fstream>", "a file"]),
      ("src/cycle/planted.cpp:2: ", ["<stdio.h>", "a file"])]),
    # apps, tools, bench, fuzz and tests have their rules too.
    ({"tools/planted.cpp": '#include "host/headless/render.h"\n'},
     [("tools/planted.cpp:1: ", ["tools", "host/headless", "not below"])]),
    ({"bench/planted.cpp": '#include "host/sdl/player.h"\n'},
     [("bench/planted.cpp:1: ", ["bench", "host/sdl", "not below"])]),
    ({"fuzz/planted.cpp": '#include "host/headless/headless.h"\n'},
     [("fuzz/planted.cpp:1: ", ["fuzz", "host/headless", "not below"])]),
    ({"fuzz/planted.cpp": '#include "authoring/pictures/picture_convert.h"\n'},
     [("fuzz/planted.cpp:1: ", ["fuzz", "marquee_picture_convert", "not below"])]),
    ({"apps/marquee/planted.cpp": '#include "../../tests/support/temp_dir.h"\n'},
     [("apps/marquee/planted.cpp:1: ", ["apps", "tests/support/temp_dir.h", "not below"])]),
    ({"tests/tool/planted_test.cpp": '#include "../../apps/marquee_tool/cli.h"\n'},
     [("tests/tool/planted_test.cpp:1: ", ["tests", "apps/marquee_tool/cli.h", "not below"])]),
    ({"tests/audio/planted_test.cpp": "#include <SDL.h>\n"},
     [("tests/audio/planted_test.cpp:1: ", ["<SDL.h>", "SDL"])]),
    ({"src/hw/planted.cpp": '#include "../../tests/support/temp_dir.h"\n'},
     [("src/hw/planted.cpp:1: ", ["tests/support/temp_dir.h", "not below"])]),
    # A file without a room, and a path out of the checkout.
    ({"src/stray.cpp": '#include "hw/machine.h"\n'},
     [("src/stray.cpp: ", ["straight in src/", "no room"])]),
    ({"tests/stray_test.cpp": "int x;\n"},
     [("tests/stray_test.cpp: ", ["straight in tests/"])]),
    ({"src/newroom/thing.cpp": "int x;\n"},
     [("src/newroom/thing.cpp: ", ["newroom", "no place", "scripts/check-layers.py"])]),
    ({"examples/planted.cpp": "int x;\n", "planted.h": "#pragma once\n"},
     [("planted.h: ", ["no room"]), ("examples/planted.cpp: ", ["outside src/", "and tests/", "no room"])]),
    ({"src/files/planted.cpp": '#include "../../../outside.h"\n'},
     [("src/files/planted.cpp:1: ", ['"../../../outside.h"', "outside the checkout"])]),
]

# Plants that keep the layers: includes of the file's own folder, of
# lower rooms by a relative path, and the hosts' and libraries' headers
# where they belong, in the rooms to come as well.
KEPT = [
    {"src/scroll/planted.cpp": '#include "band.h"\n#include "../core/show.h"\n#include <array>\n'},
    {"src/hw/planted.cpp": "#include <atomic>\n#include <cstring>\n"},
    {"src/host/sdl/planted.cpp": "#include <SDL.h>\n#include <X11/Xlib.h>\n#include <thread>\n"},
    {"src/host/xscaler/planted.cpp": "#include <X11/extensions/Xrender.h>\n"},
    {"src/host/web/planted.cpp": "#include <emscripten/html5.h>\n"},
    {"src/host/dos/player.cpp": '#include <dos.h>\n#include "show/run_show.h"\n'},
    {"src/host/studio/server.cpp": '#include <httplib.h>\n#include "authoring/show_folder.h"\n'},
    {"src/host/emulated_pc/pc.cpp": '#include <unicorn/unicorn.h>\n#include "hw/machine.h"\n'},
    {"tests/hw/planted_test.cpp": '#include <unicorn/unicorn.h>\n#include "host/sdl/window.h"\n'},
    {"tests/host_sdl/planted_test.cpp": "#include <SDL.h>\n#include <X11/Xutil.h>\n"},
    {"src/authoring/pictures/magick_image.cpp": '#include <Magick++.h>\n#include "png_reader.h"\n'},
    {"apps/marquee_tool/planted.cpp": '#include "authoring/pictures/picture_convert.h"\n'},
    {"bench/planted.cpp": '#include "fuzz/show_input.h"\n#include "host/headless/render.h"\n'},
    # Generated and installed sources in the builds and node_modules.
    {"build/default/src/generated/rom_fonts.cpp": "int x;\n", "mybuild/CMakeCache.txt": "",
     "mybuild/generated/x.cpp": "#include <SDL.h>\n", "web/node_modules/addon/addon.h": "int x;\n"},
    {"tools/planted.cpp": '#include "picture_canvas.h"\n#include "authoring/text/glyph_text.h"\n'},
]


def load_checker():
    path = SOURCE / "scripts" / "check-layers.py"
    found = importlib.util.spec_from_file_location("check_layers", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


class LayerCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.checker = load_checker()
        cls.scratch = pathlib.Path(tempfile.mkdtemp(prefix="layers-"))
        cls.copy = cls.scratch / "checkout"
        suffixes = cls.checker.SOURCE_SUFFIXES
        for area in cls.checker.AREAS:
            for path in (SOURCE / area).rglob("*"):
                if path.suffix in suffixes and path.is_file():
                    target = cls.copy / path.relative_to(SOURCE)
                    target.parent.mkdir(parents=True, exist_ok=True)
                    shutil.copyfile(path, target)
        # Something to reach for outside the copy.
        (cls.scratch / "outside.h").write_text("#pragma once\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def planted(self, files):
        """The faults of the copy with these files put in (replacing any
        file of the same path) and then taken out again."""
        saved = {}
        try:
            for name, text in files.items():
                path = self.copy / name
                saved[path] = path.read_bytes() if path.exists() else None
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text)
            return self.checker.check(self.copy)
        finally:
            for path, data in saved.items():
                if data is None:
                    path.unlink()
                else:
                    path.write_bytes(data)

    def run_check(self, *args):
        return subprocess.run([sys.executable, str(SOURCE / "scripts" / "check-layers.py"), *args],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)

    def test_checkout_and_its_copy_keep_the_layers(self):
        run = self.run_check(str(SOURCE))
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))
        self.assertEqual(self.checker.check(self.copy), [])

    def test_each_plant_is_refused_by_name(self):
        for files, expected in REFUSED:
            with self.subTest(files=sorted(files)):
                faults = self.planted(files)
                self.assertEqual(len(faults), len(expected), "\n".join(faults))
                for fault, (start, words) in zip(faults, expected):
                    self.assertTrue(fault.startswith(start), fault)
                    for word in words:
                        self.assertIn(word, fault)

    def test_includes_that_keep_the_layers_pass(self):
        for files in KEPT:
            with self.subTest(files=sorted(files)):
                self.assertEqual(self.planted(files), [])

    def test_the_program_exits_1_naming_each_fault_and_2_on_bad_usage(self):
        # A checkout's src/ is taken for the checkout, as the check used to
        # be run on src/.
        run = self.run_check(str(self.copy / "src"))
        self.assertEqual((run.returncode, run.stdout), (0, ""), run.stderr)
        planted = self.copy / "src" / "show" / "planted.cpp"
        planted.write_text("#include <thread>\n#include <SDL.h>\n")
        try:
            run = self.run_check(str(self.copy))
        finally:
            planted.unlink()
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertEqual([line.split(" ")[0] for line in run.stdout.splitlines()],
                         ["src/show/planted.cpp:1:", "src/show/planted.cpp:2:"])
        run = self.run_check(str(self.copy / "docs"))
        self.assertEqual(run.returncode, 2)
        self.assertIn("holds no src/", run.stderr)
        self.assertEqual(run.stdout, "")


def main():
    global SOURCE
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, type=pathlib.Path, help="the checkout")
    args, rest = parser.parse_known_args()
    SOURCE = args.source.resolve()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=1)


if __name__ == "__main__":
    main()

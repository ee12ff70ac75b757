// Inputs made to hurt, through marquee-tool as a user runs it: none makes
// a command crash, none is read whole when it is larger than it can be,
// none writes a control character to the terminal, and show.toml is read
// only from inside its folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "authoring/manifest_bounds.h"
#include "authoring/show_folder.h"
#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "files/read_file.h"
#include "player/appended.h"
#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using marquee::testing::read_text;
using marquee::testing::run_command_line;
using marquee::testing::TempDir;
using marquee::testing::ToolRun;

constexpr uint64_t k_two_gib = 2ull << 30;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

void write_file(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// A file of `size` bytes that takes no disk: what it holds is zeros, then
// `tail` at its very end.
void write_sparse(const fs::path& p, uint64_t size, const std::string& tail = "") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).close();
  fs::resize_file(p, size - tail.size());
  std::ofstream out(p, std::ios::binary | std::ios::in | std::ios::ate);
  out << tail;
}

std::string as_text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// marquee-tool with args. Outside the sanitizer builds (whose shadow
// memory alone is larger) the command gets a gibibyte of address space,
// so that reading a 2 GiB input whole would fail where today it is
// refused.
ToolRun tool_within_memory(const std::string& args) {
#if defined(__SANITIZE_ADDRESS__)
  const std::string limit;
#else
  const std::string limit = "ulimit -v 1048576; ";
#endif
  return run_command_line(limit + "DISPLAY= WAYLAND_DISPLAY= " MARQUEE_TOOL_PATH " " + args +
                          " 2>&1");
}

// Where output holds a byte a terminal would obey: a C0 control other than
// the line feed, DEL, a C1 control in UTF-8 or a byte that is no UTF-8 (an
// 8-bit control to some terminals). npos when there is none.
std::size_t first_control(const std::string& output) {
  for (std::size_t i = 0; i < output.size(); ++i) {
    const auto b = static_cast<unsigned char>(output[i]);
    if ((b < 0x20 && b != '\n') || b == 0x7F) return i;
    if (b < 0x80) continue;
    const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0 || i + n > output.size()) return i;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(output[i + k]) & 0xC0) != 0x80) return i;
    if (b == 0xC2 && static_cast<unsigned char>(output[i + 1]) < 0xA0) return i;
    i += n - 1;
  }
  return std::string::npos;
}

class HostileInputs : public ::testing::Test {
 protected:
  fs::path at(const std::string& name) const { return temp_.dir() / name; }
  std::string path(const std::string& name) const { return quoted(at(name).string()); }
  TempDir temp_{"hostile"};
};

// A key of 30,781 parts overflowed the TOML parser's stack in every command
// that reads a show folder.
TEST_F(HostileInputs, AManifestKeyOfTensOfThousandsOfPartsIsAnError) {
  write_file(at("deep/show.toml"), read_text(std::string(MARQUEE_SOURCE_DIR) +
                                             "/fuzz/corpus/manifest/key_of_30781_parts.toml"));
  write_file(at("nested/show.toml"),
             "[scroll]\nglyph_colours = " + std::string(3000, '[') + std::string(3000, ']') + "\n");
  const struct {
    const char* folder;
    const char* says;
  } folders[] = {
      {"deep", "/show.toml:1:1: error: this key has 30,781 dotted parts"},
      {"nested", "/show.toml:2:33: error: arrays and inline tables are nested more than 16"},
  };
  for (const auto& f : folders)
    for (const std::string command : {"check", "build", "info", "play"}) {
      SCOPED_TRACE(std::string(command) + " " + f.folder);
      const std::string out = command == "build" ? " -o " + path("out.mqp") : "";
      const ToolRun r = tool_within_memory(command + " " + path(f.folder) + out);
      EXPECT_EQ(r.status, 2) << r.output;
      EXPECT_NE(r.output.find(f.says), std::string::npos) << r.output;
      EXPECT_FALSE(fs::exists(at("out.mqp")));
    }
}

TEST_F(HostileInputs, APresentationInputLargerThanOneCanBeIsRefusedUnread) {
  const std::string magic("MARQUEE\x1A\x01\x00", 10);
  write_sparse(at("zeros.mqp"), k_two_gib);
  write_sparse(at("magic.mqp"), k_two_gib);
  {
    std::fstream f(at("magic.mqp"), std::ios::binary | std::ios::in | std::ios::out);
    f << magic;
  }
  std::string trailer(marquee::player::k_trailer_magic, 8);
  trailer += std::string(8, '\0');  // the presentation at byte 0
  write_sparse(at("player"), k_two_gib, trailer);
  const struct {
    const char* file;
    const char* says;
  } files[] = {
      {"zeros.mqp", "nor a standalone player (it does not end with a player trailer)"},
      {"magic.mqp", "not a presentation file: it is larger than the 106,040 bytes"},
      {"player", "its player trailer points at byte 0, 2,147,483,632 bytes before the trailer"},
  };
  for (const auto& f : files)
    for (const std::string command : {"info", "check", "unpack", "build", "play"}) {
      SCOPED_TRACE(command + " " + f.file);
      const std::string out = command == "build"    ? " -o " + path("out.mqp")
                              : command == "unpack" ? " " + path("out")
                                                    : "";
      const ToolRun r = tool_within_memory(command + " " + path(f.file) + out);
      EXPECT_EQ(r.status, 2) << r.output;
      EXPECT_NE(r.output.find(f.says), std::string::npos) << r.output;
      EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
      EXPECT_FALSE(fs::exists(at("out.mqp")) || fs::exists(at("out")));
    }
  // render reads presentation files only.
  const ToolRun r = tool_within_memory("render " + path("magic.mqp") + " --frames 1");
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("larger than the 106,040 bytes"), std::string::npos) << r.output;
}

TEST_F(HostileInputs, OnlyTheTailOfAStandalonePlayerIsRead) {
  const auto builtin = marquee::builtin_presentation_file();
  const std::string presentation(builtin.begin(), builtin.end());
  const uint64_t offset = k_two_gib;
  std::string trailer(marquee::player::k_trailer_magic, 8);
  for (int i = 0; i < 8; ++i) trailer += static_cast<char>(offset >> (8 * i));
  write_sparse(at("player"), offset + presentation.size() + trailer.size(), presentation + trailer);
  const ToolRun info = tool_within_memory("info " + path("player"));
  EXPECT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("standalone player, its presentation at byte 2147483648"),
            std::string::npos)
      << info.output;
  const ToolRun check = tool_within_memory("check " + path("player"));
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(HostileInputs, EachFileOfAShowFolderIsBoundedByItsKind) {
  const struct {
    const char* file;
    uint64_t limit;
    const char* kind;
  } files[] = {
      {"show.toml", marquee::authoring::k_manifest_max_bytes, "a show.toml"},
      {"picture.png", marquee::authoring::k_image_source_max_bytes, "a picture"},
      {"script.txt", marquee::authoring::k_text_source_max_bytes, "a script"},
      {"tune.txt", marquee::authoring::k_text_source_max_bytes, "a tune"},
      {"tune.notes", marquee::authoring::k_text_source_max_bytes, "a tune"},
      {"gradients.txt", marquee::authoring::k_text_source_max_bytes, "a set of gradient"},
      {"fonts/bank0.txt", marquee::authoring::k_text_source_max_bytes, "a font bank"},
      {"fonts/bank1.png", marquee::authoring::k_image_source_max_bytes, "a font sheet"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    const fs::path dir = at(std::string("show-") + fs::path(f.file).filename().string());
    if (std::string(f.file) != "show.toml") write_file(dir / "show.toml", "");
    write_sparse(dir / f.file, k_two_gib);
    const std::string says = dir.string() + "/" + f.file + ": error: is larger than the " +
                             marquee::files::grouped_digits(f.limit) + " bytes " + f.kind;
    for (const std::string command : {"check", "build"}) {
      const ToolRun r = tool_within_memory(command + " " + quoted(dir.string()));
      EXPECT_EQ(r.status, 2) << command << "\n" << r.output;
      EXPECT_NE(r.output.find(says), std::string::npos) << command << "\n" << r.output;
    }
    EXPECT_FALSE(fs::exists(dir.string() + ".mqp"));
  }
}

// The limits are the sizes read; a file of exactly the limit is read and
// judged by what it holds.
TEST_F(HostileInputs, AFileOfExactlyTheLimitIsRead) {
  const uint64_t script = marquee::authoring::k_text_source_max_bytes;
  const uint64_t manifest = marquee::authoring::k_manifest_max_bytes;
  const struct {
    const char* file;
    std::string text;  // the limit's bytes
  } files[] = {
      // Blanks after [END] are no text the show would lose.
      {"script.txt", "Hello[END]" + std::string(script - 10, ' ')},
      {"show.toml", "#" + std::string(manifest - 2, '-') + "\n"},
  };
  for (const auto& f : files)
    for (const std::string extra : {"", " "}) {
      SCOPED_TRACE(std::string(f.file) + (extra.empty() ? " at the limit" : " one byte more"));
      const fs::path dir = at("limit" + std::to_string(extra.size()) + f.file);
      if (f.file != std::string("show.toml")) write_file(dir / "show.toml", "");
      write_file(dir / f.file, f.text + extra);
      const ToolRun r = tool_within_memory("check " + quoted(dir.string()));
      EXPECT_EQ(r.status, extra.empty() ? 0 : 2) << r.output;
      EXPECT_EQ(r.output.find(std::string(f.file) + ": error: is larger than") == std::string::npos,
                extra.empty())
          << r.output.substr(0, 300);
    }
}

TEST_F(HostileInputs, NoInputWritesAControlCharacterToTheTerminal) {
  // Key names, values and file names that hold escapes: OSC 52 sets the
  // clipboard, CSI 2J clears the screen, 9Bh is CSI on its own. The files
  // are looked for only in a manifest without faults of its own.
  const std::string folder = "show\x1b[31m\xC2\x9B";
  write_file(at(folder) / "show.toml",
             "[show]\n"
             "\"\\u001b]52;c;SGk=\\u0007\" = 1\n"
             "startup_effect = \"\\u009b2J\"\n");
  write_file(at("files/show.toml"),
             "[picture]\n"
             "file = \"\\u001b[2J.png\"\n"
             "[scroll]\n"
             "script = \"s\\u0085\\u001b[31m.txt\"\n");
  // A raw escape where TOML wants a key: the parser's own message.
  write_file(at("raw/show.toml"), "[show]\n\x1b[2J = 1\n");
  // A presentation whose script and closing line hold 00h.
  auto data = std::make_unique<marquee::PresentationData>();
  std::string error;
  ASSERT_TRUE(marquee::decode_presentation(marquee::builtin_presentation_file(), *data, error));
  data->scroll_text[0] = 0;
  data->closing_line[0] = marquee::k_closing_line_key;  // a plain 00h
  write_file(at("nul.mqp"), as_text(marquee::encode_presentation(*data)));
  // A fake ffmpeg whose last words hold a C1 CSI and an escape.
  write_file(at("bin/ffmpeg"),
             "#!/bin/sh\nprintf 'ffmpeg: \\302\\2332J \\033]0;title\\007 done\\n' >&2\nexit 1\n");
  ::chmod(at("bin/ffmpeg").c_str(), 0755);

  const std::string f = path(folder);
  const struct {
    std::string args;
    int status;
    std::vector<std::string> says;  // each as printed
  } runs[] = {
      {"check " + f,
       2,
       {"show\\x1b[31mU+009B/show.toml:2:1: error: unknown key '\\x1b]52;c;SGk=\\x07'",
        "no routine or mode named 'U+009B2J'"}},
      {"check " + path("files"),
       2,
       {"files/show.toml:2:8: error: '\\x1b[2J.png' is not a file",
        "files/show.toml:4:10: error: 'sU+0085\\x1b[31m.txt' is not a file"}},
      {"build " + path("files") + " -o " + path("o.mqp"), 2, {"'\\x1b[2J.png' is not a file"}},
      {"info " + f, 2, {"unknown key '\\x1b]52;c;SGk=\\x07'"}},
      {"play " + f, 2, {"unknown key '\\x1b]52;c;SGk=\\x07'"}},
      {"check " + path("raw"), 2, {"raw/show.toml:2:1: error: "}},
      {"info " + path("x\x1b[2J.mqp"), 2, {"x\\x1b[2J.mqp: cannot open"}},
      {"check " + path("x\xC2\x9D.mqp"), 2, {"xU+009D.mqp: error: cannot open"}},
      {"unpack " + path("x\x9b.mqp") + " " + path("out"), 2, {"x\\x9b.mqp: cannot open"}},
      {"render " + path("x\x07.mqp") + " --frames 1", 2, {"x\\x07.mqp: cannot open"}},
      {"fonts specimen " + path("s.png") + " " + path("x\x1b.mqp"), 2, {"x\\x1b.mqp: cannot open"}},
      {"info " + path("nul.mqp"), 0, {"\"\\x00", "closing line:       \"\\x00"}},
      {"info --json " + path("nul.mqp"), 0, {"\"first_words\": \"\\u0000"}},
      {"render --frames 3 --scale 1 --video " + path("v.mp4"),
       1,
       {"ffmpeg: U+009B2J \\x1b]0;title\\x07 done"}},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.args);
    const std::string path_first = "PATH=" + quoted(at("bin").string()) + ":/usr/bin:/bin ";
    const ToolRun run = run_command_line(path_first + MARQUEE_TOOL_PATH " " + r.args + " 2>&1");
    EXPECT_EQ(run.status, r.status) << run.output;
    for (const std::string& s : r.says) EXPECT_NE(run.output.find(s), std::string::npos) << s;
    const std::size_t bad = first_control(run.output);
    EXPECT_EQ(bad, std::string::npos) << "a control at byte " << bad << " of:\n" << run.output;
  }
}

TEST_F(HostileInputs, ShowTomlIsReadOnlyFromInsideItsFolder) {
  write_file(at("outside/secret.toml"), "password = = \"SECRET-OUTSIDE\"\n");
  fs::create_directories(at("linked"));
  fs::create_symlink(at("outside/secret.toml"), at("linked/show.toml"));
  const ToolRun out = tool_within_memory("check " + path("linked"));
  EXPECT_EQ(out.status, 2) << out.output;
  EXPECT_NE(out.output.find("/linked/show.toml: error: 'show.toml' leads outside the show folder"),
            std::string::npos)
      << out.output;
  EXPECT_EQ(out.output.find("SECRET"), std::string::npos) << out.output;
  EXPECT_EQ(std::count(out.output.begin(), out.output.end(), '\n'), 1) << out.output;

  // A link to a file inside the folder is the folder's own.
  write_file(at("inside/conf/real.toml"), "[band]\nrow = 90\n");
  fs::create_symlink("conf/real.toml", at("inside/show.toml"));
  const ToolRun in = tool_within_memory("build " + path("inside") + " -o " + path("in.mqp"));
  EXPECT_EQ(in.status, 0) << in.output;
  auto data = std::make_unique<marquee::PresentationData>();
  std::string error;
  ASSERT_TRUE(marquee::files::read_presentation_file(at("in.mqp").string(), *data, error)) << error;
  EXPECT_EQ(data->scroll_band.band_row, 90);

  // A show.toml that is a folder, or a link to itself, is said to be so.
  fs::create_directories(at("folder/show.toml"));
  fs::create_directories(at("loop"));
  fs::create_symlink("show.toml", at("loop/show.toml"));
  for (const char* dir : {"folder", "loop"}) {
    const ToolRun r = tool_within_memory("check " + path(dir));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(std::string(dir) + "/show.toml: error: "), std::string::npos)
        << r.output;
  }
}

TEST_F(HostileInputs, AClosingLineCannotHoldNul) {
  write_file(at("nul/show.toml"), "[show]\nclosing_line = \"Bye\\u0000now\"\n");
  const ToolRun r = tool_within_memory("check " + path("nul"));
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("/nul/show.toml:2:20: error: [show] closing_line holds a NUL"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("NUL cannot be in the closing line"), std::string::npos) << r.output;
}

}  // namespace

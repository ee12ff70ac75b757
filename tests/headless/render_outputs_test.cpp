// What marquee-tool render leaves on disk when its outputs are links,
// devices, FIFOs, existing files, or one file under two names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "support/read_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

using marquee::testing::read_text;
using marquee::testing::run_command_line;
using marquee::testing::TempDir;
using marquee::testing::tool;
using marquee::testing::ToolRun;

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every name in the folder, sorted, as one line for messages.
std::string listing(const TempDir& dir) {
  // A directory is read in no fixed order, so the set is what makes the result comparable with a
  // literal.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.dir())) names.insert(e.path().filename());
  std::string out;
  // Every name is followed by a space, the last one too, which is why the expected listings end in
  // a space.
  for (const std::string& n : names) out += n + " ";
  return out;
}

// The framework builds a new fixture for each test, so the listings never include files from
// another test.
class RenderOutputs : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return temp_.path(name); }
  TempDir temp_{"outputs"};
};

TEST_F(RenderOutputs, AFailedRunLeavesEveryExistingPathAsItWas) {
  // The dump would be committed first; the speaker log then fails.
  write_text(path("d"), "precious");
  // /dev/full can be opened but refuses the data, so the run fails late, when the dump may already
  // be complete. The old text must survive that, which rules out writing the dump straight into
  // its target.
  ToolRun r = tool("render --frames 20 --dump " + path("d") + " --speaker-log /dev/full");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("/dev/full"), std::string::npos) << r.output;
  EXPECT_EQ(read_text(path("d")), "precious");
  EXPECT_EQ(listing(temp_), "d ") << "no temporary is left";

  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // Opening a FIFO for writing waits for a reader, so cat is started in the background first. The
  // tool's status is saved before wait, which would overwrite it, and is then returned as the
  // status of the whole line. The wait ends once the tool has closed the FIFO and cat sees the end
  // of its input.
  r = run_command_line("cat " + path("fifo") + " >/dev/null & " + MARQUEE_TOOL_PATH +
                       " render --frames 20 --dump " + path("fifo") +
                       " --speaker-log /dev/full 2>&1; status=$?; wait; exit $status");
  EXPECT_EQ(r.status, 1) << r.output;
  struct stat st {};
  // lstat describes the path itself, so a regular file renamed over the FIFO would be noticed.
  EXPECT_TRUE(::lstat(path("fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
      << "the FIFO is still there";
  EXPECT_EQ(listing(temp_), "d fifo ");
}

TEST_F(RenderOutputs, ASymbolicLinkIsFollowedAndNeverReplaced) {
  write_text(path("real"), "old");
  fs::create_symlink(path("real"), path("to-real"));
  // The target's folder is missing as well, so the file cannot be created by writing through the
  // link.
  fs::create_symlink(path("missing/nowhere"), path("dangling"));
  // Standard output closed: the link to it leads nowhere.
  fs::create_symlink("/proc/self/fd/1", path("to-stdout"));

  ToolRun r = tool("render --frames 3 --speaker-log " + path("to-real"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::is_symlink(path("to-real")));
  EXPECT_EQ(read_text(path("real")), "0 0 0\n") << "the file behind the link was written";

  for (const char* link : {"dangling", "to-stdout"}) {
    // The order of the redirections matters: standard error is first joined to the captured
    // output, and only then is descriptor 1 closed. The other way round there would be nothing
    // left to join it to, and the message would be lost.
    r = run_command_line(std::string(MARQUEE_TOOL_PATH) + " render --frames 3 --stdout " +
                         path(link) + " 2>&1 >&-");
    EXPECT_EQ(r.status, 1) << link << ": " << r.output;
    EXPECT_NE(r.output.find("leads nowhere"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_symlink(path(link))) << link << " is still a link";
  }
  EXPECT_EQ(listing(temp_), "dangling real to-real to-stdout ");
}

TEST_F(RenderOutputs, OneFileIsNeverTwoOutputsNorTheInput) {
  ASSERT_EQ(tool("builtin " + path("show.mqp")).status, 0);
  // Kept to prove after each refusal that the presentation was not overwritten.
  const std::string show = read_text(path("show.mqp"));
  write_text(path("f.x"), "keep");
  fs::create_symlink(path("f.x"), path("link.x"));
  fs::create_hard_link(path("f.x"), path("hard.x"));
  const std::string dir = temp_.dir().string();
  // The cases cover one file reached by a dotted path, a symbolic link and a hard link, and one
  // file that does not exist yet. The hard link is a full name of its own that no path clean-up
  // can reduce to f.x, so it takes a comparison of the files themselves.
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"--dump " + dir + "/f.x --speaker-log " + dir + "/./f.x", "two outputs"},
      {"--dump " + dir + "/new.x --wav " + dir + "/../" + temp_.dir().filename().string() +
           "/new.x",
       "two outputs"},
      {"--dump " + path("f.x") + " --stdout " + path("link.x"), "two outputs"},
      {"--speaker-log " + path("hard.x") + " --dump " + path("f.x"), "two outputs"},
      {path("show.mqp") + " --dump " + path("show.mqp"), "input"},
      {path("show.mqp") + " --wav " + dir + "/./show.mqp", "input"},
  };
  for (const auto& c : cases) {
    const ToolRun r = tool("render --frames 3 " + c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_EQ(read_text(path("f.x")), "keep") << c.args;
    EXPECT_EQ(read_text(path("show.mqp")), show) << c.args;
    // new.x is absent from the list, so a clash between two outputs that do not exist yet must be
    // found before either is created.
    EXPECT_EQ(listing(temp_), "f.x hard.x link.x show.mqp ") << c.args;
  }
  // A device takes any number of outputs.
  const ToolRun r = tool("render " + path("show.mqp") +
                         " --frames 3 --dump /dev/null --speaker-log /dev/null --wav /dev/null");
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(RenderOutputs, OutputsAreCheckedAndListedInOneOrderWhateverTheOrderGiven) {
  // Given last to first, listed first to last.
  ToolRun r = tool("render --frames 5 --screenshot 3 " + path("a.png") + " --screenshot 3 " +
                   path("b.png") + " --png " + path("frames") + " --gif " + path("g.gif") +
                   " --wav " + path("w.wav") + " --stdout " + path("o") + " --speaker-log " +
                   path("s") + " --dump " + path("d"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "wrote 5 frames (0:00.07 of show): " + path("d") + ", " + path("s") + ", " +
                          path("o") + ", " + path("w.wav") + ", " + path("g.gif") + ", " +
                          path("frames") + "/ (5 PNG), " + path("a.png") + ", " + path("b.png") +
                          "\n");
  fs::remove_all(temp_.dir());
  fs::create_directories(temp_.dir());

  // Of several outputs that cannot be written, the first in that order is
  // the one named. The links lead to the full device under other names.
  fs::create_symlink("/dev/full", path("full"));
  fs::create_symlink("/dev/full", path("full.png"));
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"--speaker-log " + path("full") + " --dump /dev/full", "/dev/full: cannot write"},
      {"--gif /dev/full --wav /dev/full", "cannot write the sound"},
      {"--screenshot 3 " + path("full.png") + " --gif /dev/full",
       "/dev/full: cannot write the GIF"},
  };
  for (const auto& c : cases) {
    r = tool("render --frames 5 " + c.args);
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.output;
    EXPECT_EQ(r.output, "marquee-tool: " + c.says + " (disk full?); nothing was written\n")
        << c.args;
    EXPECT_EQ(listing(temp_), "full full.png ") << c.args;
  }
}

TEST_F(RenderOutputs, ANameAsLongAsTheFolderAllowsIsWritten) {
  // With the usual limit of 255 bytes, both names are valid but leave no room for an 11-byte
  // temporary suffix: 250 + 11 = 261. The temporary's name has to be shortened while the final
  // name stays whole.
  for (const size_t length : {250u, 255u}) {
    const std::string name(length, 'n');
    const ToolRun r = tool("render --frames 3 --speaker-log " + path(name));
    EXPECT_EQ(r.status, 0) << length << ": " << r.output;
    EXPECT_EQ(read_text(path(name)), "0 0 0\n") << length;
    // Removed so that the count below sees only leftovers and the next length starts in an empty
    // folder.
    fs::remove(path(name));
    EXPECT_EQ(temp_.entries(), 0u) << listing(temp_);
  }
}

TEST_F(RenderOutputs, TheShellsOwnStandardOutputIsWrittenAsTheShellOpenedIt) {
  // /dev/stdout leads to descriptor 1: with >> the run appends to what the
  // file held, and the file is never replaced by a rename.
  write_text(path("log"), "before\n");
  ToolRun r = run_command_line(std::string(MARQUEE_TOOL_PATH) +
                               " render --frames 5 --speaker-log /dev/stdout >> " + path("log"));
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string log = read_text(path("log"));
  EXPECT_EQ(log.rfind("before\n", 0), 0u) << log;
  // "before" and its newline are 7 bytes, so anything longer means the log was appended.
  EXPECT_GT(log.size(), 7u) << "the speaker log follows";
  EXPECT_EQ(listing(temp_), "log ");

  // The same file given once by name and once as standard output is one
  // file for two outputs, in either order.
  for (const std::string& order : {" --dump " + path("log") + " --stdout /dev/stdout",
                                   " --stdout /dev/stdout --dump " + path("log")}) {
    // Appending matters here too: with a single > the shell would empty the file before the tool
    // could refuse, and the comparison after the loop would fail.
    r = run_command_line(std::string(MARQUEE_TOOL_PATH) + " render --frames 5" + order + " >> " +
                         path("log") + " 2>/dev/null");
    EXPECT_EQ(r.status, 2) << order;
  }
  EXPECT_EQ(read_text(path("log")), log);
}

}  // namespace

// Output names: the extension must say what is written, except where the
// output is a device or a pipe.
#include "files/output_name.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace marquee {
namespace {

namespace fs = std::filesystem;

TEST(OutputName, TheExtensionMustNameWhatIsWritten) {
  const testing::TempDir temp("output-name");
  const fs::path& dir = temp.dir();
  { std::ofstream(dir / "old.jpg") << "x"; }
  { std::ofstream(dir / "old.png") << "x"; }
  fs::create_symlink(dir / "old.png", dir / "link-to-png");
  struct Case {
    std::string path;
    const char* extension;
    bool ok;
    const char* suggestion;  // the name the message offers instead
  } cases[] = {
      {(dir / "new.png").string(), ".png", true, ""},
      {(dir / "NEW.PNG").string(), ".png", true, ""},
      {(dir / "old.png").string(), ".png", true, ""},
      {(dir / "show.gif").string(), ".gif", true, ""},
      {(dir / "x.jpg").string(), ".png", false, "x.png"},
      {(dir / "old.jpg").string(), ".png", false, "old.png"},
      {(dir / "noextension").string(), ".png", false, "noextension.png"},
      {(dir / "png").string(), ".png", false, "png.png"},
      {(dir / ".png").string(), ".png", false, "FILE.png"},
      {(dir / "sound.png").string(), ".wav", false, "sound.wav"},
      {(dir / "x.png.tmp").string(), ".png", false, "x.png.png"},
      // A link is judged by the name given, not by the file it leads to.
      {(dir / "link-to-png").string(), ".png", false, "link-to-png.png"},
      {dir.string() + "/", ".png", false, "FILE.png"},
      {"", ".png", false, "FILE.png"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(files::check_output_extension(c.path, c.extension, error), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(error, "") << c.path;
      continue;
    }
    EXPECT_NE(error.find(c.suggestion), std::string::npos) << c.path << ": " << error;
    EXPECT_NE(error.find("a name ending in " + std::string(c.extension)), std::string::npos)
        << error;
    if (!c.path.empty()) {
      EXPECT_EQ(error.rfind(c.path, 0), 0u) << "names the path: " << error;
    }
  }
  std::string error;
  EXPECT_FALSE(files::check_output_extension((dir / "x.jpg").string(), ".png", error));
  EXPECT_NE(error.find("writes a PNG image"), std::string::npos) << error;
  EXPECT_FALSE(files::check_output_extension((dir / "x.jpg").string(), ".xyz", error));
  EXPECT_NE(error.find("writes a .xyz file"), std::string::npos) << error;
}

TEST(OutputName, DevicesPipesAndSocketsAreWrittenAsAsked) {
  const testing::TempDir temp("output-name");
  const fs::path& dir = temp.dir();
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir / "null.jpg");
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string socket_path = (dir / "sock").string();
  ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
  socket_path.copy(addr.sun_path, socket_path.size());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  for (const fs::path& p :
       {fs::path("/dev/null"), dir / "pipe.jpg", dir / "null.jpg", fs::path(socket_path)}) {
    std::string error;
    EXPECT_TRUE(files::check_output_extension(p.string(), ".png", error)) << p << ": " << error;
  }
  ::close(s);
}

// The commands that write an image refuse a name that says otherwise, and
// write nothing.
TEST(OutputName, FontsSpecimenRefusesANameThatIsNotPng) {
  const testing::TempDir temp("output-name");
  const std::string jpg = temp.path("x.jpg");
  EXPECT_TRUE(testing::refuses("fonts specimen " + jpg, "name it " + temp.path("x.png")));
  EXPECT_EQ(temp.entries(), 0u);
  // The device has no .png ending, yet the command must succeed.
  const testing::ToolRun to_device = testing::tool("fonts specimen /dev/null");
  EXPECT_EQ(to_device.status, 0) << to_device.output;
}

}  // namespace
}  // namespace marquee

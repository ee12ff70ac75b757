#include "files/output_name.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace marquee::files {

namespace {

struct Kind {
  std::string_view extension;
  std::string_view what;
};

// What each output the tools write is, in the words of the messages.
constexpr Kind k_kinds[] = {
    {".png", "a PNG image"},         {".gif", "a GIF animation"}, {".wav", "a WAV sound file"},
    {".mp4", "an MP4 video"},        {".webm", "a WebM video"},   {".mkv", "a Matroska video"},
    {".mqp", "a presentation file"}, {".html", "a web page"},     {".dump", "a frame dump"},
    {".bin", "a raw binary file"},
};

bool ends_with_no_case(std::string_view text, std::string_view end) {
  if (end.size() > text.size()) return false;
  return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

bool equal_no_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ends_with_no_case(a, b);
}

std::string what_is_written(std::string_view extension) {
  for (const Kind& k : k_kinds)
    if (equal_no_case(k.extension, extension)) return std::string(k.what);
  return "a " + std::string(extension) + " file";
}

}  // namespace

bool check_output_extension(const std::string& path, std::string_view extension,
                            std::string& error) {
  // stat follows links: a link to a device is the device.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return true;
  const std::filesystem::path name(path);
  const std::string file_name = name.filename().string();
  // ".png" alone is a hidden file with no name in front of its extension.
  if (file_name.size() > extension.size() && ends_with_no_case(file_name, extension)) return true;
  // The name with its extension replaced; a folder's name, or the
  // extension alone, gets FILE in front.
  std::filesystem::path suggestion = name;
  if (file_name.empty() || file_name == "." || file_name == "..")
    suggestion = name / "FILE";
  else if (equal_no_case(file_name, extension))
    suggestion = name.parent_path() / "FILE";
  suggestion.replace_extension(std::string(extension));
  error = path + ": this writes " + what_is_written(extension) + "; name it " +
          suggestion.string() + " (a name ending in " + std::string(extension) + ")";
  return false;
}

}  // namespace marquee::files

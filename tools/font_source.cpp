#include "font_source.h"

#include <fstream>
#include <sstream>

#include "authoring/text/glyph_text.h"

namespace marquee::tools {

bool read_text_file(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

bool parse_glyph_text(const std::string& path, const std::string& text, int rows,
                      std::vector<uint8_t>& out, std::string& error) {
  authoring::Diagnostics diag;
  if (authoring::parse_glyph_text(path, text, rows, out, diag)) return true;
  error = authoring::format_diagnostic(diag.all().front());
  return false;
}

}  // namespace marquee::tools

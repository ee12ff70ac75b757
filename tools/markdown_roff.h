// The docs' Markdown as man-page text (roff with the man macros, tables for
// tbl): headings, paragraphs, lists, code blocks and pipe tables, with
// code, bold, italics and links inline. Only the Markdown the docs use.
#pragma once

#include <string>
#include <string_view>

namespace marquee::tools {

// Plain text as roff: backslashes, hyphens, leading control characters and
// every character beyond ASCII escaped, no inline markup read.
std::string roff_verbatim_line(std::string_view line);

// One line of Markdown prose as roff, inline markup turned into fonts.
std::string roff_text(std::string_view markdown);

// A heading as the title of a .SH or .SS: markup dropped.
std::string roff_heading(std::string_view markdown);

// How the document's headings map onto the manual's.
enum class Nesting {
  // The title (#) is dropped, text before the first ## goes under
  // DESCRIPTION, ## becomes a section, ### a subsection.
  top,
  // The title becomes a section, ## a subsection, ### a bold line.
  nested,
};

std::string markdown_to_roff(std::string_view markdown, Nesting nesting);

}  // namespace marquee::tools

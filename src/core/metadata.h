// The show's title and author: the rules their text keeps wherever it is
// written (the manifest, the metadata record) and the one caption every
// output names the show by.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/presentation.h"

namespace marquee {

// Where a title or author first breaks the rules: a byte that does not
// start a UTF-8 character (invalid is true), or a control character (C0,
// DEL or C1, NUL included), which would end the text or steer a terminal.
struct NameFault {
  std::size_t byte = 0;       // its offset in the text
  std::size_t character = 0;  // the characters before it
  bool invalid = false;
  char32_t code = 0;  // the control character
};
std::optional<NameFault> name_fault(std::string_view text);

// "holds the control character U+0007" or "is not valid UTF-8 at byte 5".
std::string describe_name_fault(const NameFault& fault);

// The record's text for a title and an author: false, leaving m as it was,
// when either breaks the rules or the title, its NUL and the author pass
// k_metadata_bytes. Both empty leave no record.
bool set_metadata(Metadata& m, std::string_view title, std::string_view author);

// "TITLE by AUTHOR", or whichever of them the show has; empty for neither.
std::string show_caption(const Metadata& m);

}  // namespace marquee

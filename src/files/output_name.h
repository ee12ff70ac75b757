// Output names that say what the file holds: an image written as x.jpg
// is a PNG that every viewer and file manager takes for something else.
#pragma once

#include <string>
#include <string_view>

namespace marquee::files {

// Whether path may receive a file of the kind that extension (".png",
// ".gif", ".wav", …) names. A device, a FIFO or a socket, or a link to
// one, is written as asked (/dev/stdout, a pipe to a viewer). Any other
// path, there or not yet, must end in extension, compared without regard
// to case; otherwise false, with error naming the path, what is written
// and the name to give it instead. The commands that check refuse the
// name as bad usage (exit code 2).
bool check_output_extension(const std::string& path, std::string_view extension,
                            std::string& error);

}  // namespace marquee::files

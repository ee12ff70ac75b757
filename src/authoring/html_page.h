// The show as one self-contained web page: the page, the WebAssembly player
// and the presentation, in a single HTML file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace marquee::authoring {

// True when this build embeds the web player.
bool have_web_player();

// Whether bytes are an HTML page (they start with its doctype), as
// make_html_page writes one.
bool is_html_page(std::span<const uint8_t> bytes);

// The presentation file that a page make_html_page wrote carries, unpacked
// as the page unpacks it. False with a message when the page carries none
// (another program's page) or it is damaged; the file's own checks are the
// decoder's.
bool read_html_page(std::span<const uint8_t> page, std::vector<uint8_t>& presentation_file,
                    std::string& error);

// The page for a presentation file's bytes. False, with a message that says
// what to do, when this build has no web player.
bool make_html_page(std::span<const uint8_t> presentation_file, std::string& html,
                    std::string& error);

}  // namespace marquee::authoring

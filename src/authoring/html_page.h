// The show as one self-contained web page: the page, the WebAssembly player
// and the presentation, in a single HTML file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace marquee::authoring {

// True when this build embeds the web player.
bool have_web_player();

// The page for a presentation file's bytes. False, with a message that says
// what to do, when this build has no web player.
bool make_html_page(std::span<const uint8_t> presentation_file, std::string& html,
                    std::string& error);

}  // namespace marquee::authoring

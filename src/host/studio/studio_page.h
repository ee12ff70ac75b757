// The studio's page, embedded at build time from the web preset's output
// (studio.html beside page.html): one HTML file with its script, the web
// player and its WebAssembly inside. Empty when this build has none.
#pragma once

#include <cstdint>
#include <span>

namespace marquee::authoring {

std::span<const uint8_t> web_studio_html();

}  // namespace marquee::authoring

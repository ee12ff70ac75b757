// The script as the show reads it: a walk over the stored bytes that takes
// each "[" exactly as the show's reader does, so that the authoring tools
// find the same [END] and the same commands the show will run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace marquee::authoring {

struct ScannedArgument {
  std::size_t start = 0;  // index of its first character
  std::size_t end = 0;    // index of the "," or "]" that ended it
  uint16_t value = 0;     // as the show computes it from the first four characters
  bool complete = true;   // false when the text ran out before a terminator
};

enum class ScriptEvent {
  command,        // a known command, with its arguments
  unknown_group,  // "[" and a letter that opens no group
  unknown_sub,    // a group letter and a sub-letter not in its list
  broken_end,     // "[E" not followed by "ND]"
};

struct ScannedCommand {
  ScriptEvent event = ScriptEvent::command;
  std::size_t start = 0;  // index of the "["
  uint8_t group = 0;      // C, M, P, S or T
  uint8_t sub = 0;        // the sub-letter; for M the separator
  std::size_t separator = 0;
  std::vector<ScannedArgument> arguments;
  std::size_t close = 0;     // index of the character read as the closing "]"
  std::size_t mismatch = 0;  // broken_end: index of the character shown instead
  bool ran_out = false;      // the text ended inside this command
};

struct ScriptScan {
  std::optional<std::size_t> end;  // index just past the "]" of the [END] the show reaches
  std::vector<ScannedCommand> commands;
};

// Reads `bytes` from the start as the show does, up to the first [END] it
// reaches or the end of the bytes (the show itself would then go on at
// byte 0; the scan stops).
ScriptScan scan_script(std::span<const uint8_t> bytes);

// The arguments each command takes; Tg's count depends on its pattern.
int command_argument_count(uint8_t group, uint8_t sub, uint16_t first_argument);

}  // namespace marquee::authoring

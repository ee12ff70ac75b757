// tune.notes: the Tune's NoteRecords exactly, one a line, for tunes that PLAY
// notation cannot say (out-of-range fields, a note_count that differs from
// the records) and for unpacking stored tunes without losing a byte the
// player reads.
#include <algorithm>

#include "authoring/text/text_formats.h"
#include "authoring/text/text_lines.h"
#include "authoring/text/text_util.h"
#include "authoring/text/tune_records.h"
#include "hw/machine.h"

namespace marquee::authoring {
namespace {

constexpr int k_max_lint_warnings = 20;

struct Field {
  const char* name;
  uint32_t max;
  const char* meaning;
};

constexpr Field k_fields[4] = {
    {"octave", 255, "0..8 for the player's octaves"},
    {"pitch", 15, "0 a rest, 1..12 C to B, 13..15 rests"},
    {"articulation", 15, "0 legato .. 10, the note sounds (10 - articulation) tenths"},
    {"length", 65535, "in 1/48 tick, 48 a tick, at most 12,287"},
};

// The records the player reads, and the further ones that hold anything,
// so that writing them keeps every byte of the note area.
uint32_t records_to_write(const Tune& tune) {
  uint32_t n = std::min<uint32_t>(tune.note_count(), Tune::k_max_notes);
  for (uint32_t i = Tune::k_max_notes; i > n; --i) {
    const uint8_t* p = tune.bytes.data() + note_offset(i - 1);
    if (p[0] | p[1] | p[2] | p[3]) return i;
  }
  return n;
}

}  // namespace

bool read_tune_notes(const std::string& path, std::string_view text, Tune& out, Diagnostics& diag,
                     TuneNotesPositions* positions, Tune* draft) {
  Tune tune;
  TuneNotesPositions where;
  where.count = {path, 0, 0};
  std::optional<uint32_t> count;
  uint32_t records = 0;
  const int errors_before = diag.error_count();
  for (const TextLine& line : split_lines(text)) {
    const std::vector<Token> tokens = tokens_of(line.text);
    if (tokens.empty()) continue;
    const SourcePosition at{path, line.number, tokens[0].column};
    if (tokens[0].text == "count") {
      uint32_t n = 0;
      if (records > 0 || count) {
        diag.error(at, "'count' comes once, before the first record");
      } else if (tokens.size() != 2 || !parse_number(tokens[1].text, 65535, n)) {
        diag.error(at, "write 'count N' with N the stored note_count, 0..65535");
      } else {
        count = n;
        where.count = at;
      }
      continue;
    }
    if (records == Tune::k_max_notes) {
      diag.error(at, "the tune holds " + with_commas(Tune::k_max_notes) +
                         " records, and this is one more; remove the records from here on");
      break;
    }
    // A line that is no record still takes its record's place (an empty
    // rest), so that the records after it keep their numbers.
    uint32_t v[4] = {};
    if (tokens.size() != 4) {
      diag.error(at, "a record is four numbers: octave pitch articulation length (found " +
                         std::to_string(tokens.size()) + ")");
    } else {
      bool ok = true;
      for (int f = 0; f < 4; ++f) {
        if (!parse_number(tokens[f].text, k_fields[f].max, v[f])) {
          diag.error({path, line.number, tokens[f].column},
                     std::string("the ") + k_fields[f].name + " '" + std::string(tokens[f].text) +
                         "' is not a number from 0 to " + std::to_string(k_fields[f].max) + " (" +
                         k_fields[f].meaning + ")");
          ok = false;
        }
      }
      if (!ok) v[0] = v[1] = v[2] = v[3] = 0;
    }
    put_note(tune, records,
             {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
              static_cast<uint16_t>(v[3])});
    where.records.push_back(at);
    ++records;
  }
  set_note_count(tune, static_cast<uint16_t>(count.value_or(records)));
  if (draft != nullptr) *draft = tune;
  if (positions != nullptr) *positions = std::move(where);
  if (diag.error_count() > errors_before) return false;
  out = tune;
  return true;
}

std::string write_tune_notes(const Tune& tune) {
  std::string out =
      "; One note a line: octave pitch articulation length\n"
      ";   pitch 0 is a rest, 1..12 are C to B; articulation 0 sounds the whole note,\n"
      ";   1 nine tenths, 2 eight tenths .. 10 one tick; length is in 1/48 tick\n";
  const uint32_t records = records_to_write(tune);
  if (tune.note_count() != records) out += "count " + std::to_string(tune.note_count()) + "\n";
  for (uint32_t i = 0; i < records; ++i) {
    const NoteFields n = get_note(tune, i);
    out += std::to_string(n.octave) + " " + std::to_string(n.pitch) + " " +
           std::to_string(n.articulation) + " " + std::to_string(n.length) + "\n";
  }
  return out;
}

void lint_tune(const std::string& path, const Tune& tune, Diagnostics& diag,
               const TuneNotesPositions* positions) {
  const auto record_at = [&](uint32_t i, uint32_t byte) -> SourcePosition {
    if (positions != nullptr && i < positions->records.size()) return positions->records[i];
    return {path, 1, static_cast<int>(note_offset(i) + byte) + 1};
  };
  const uint32_t count = tune.note_count();
  if (count > Tune::k_max_notes)
    diag.warning(
        positions != nullptr ? positions->count : SourcePosition{path, 1, k_note_count_offset + 1},
        "note_count " + with_commas(count) + " is more than the " + with_commas(Tune::k_max_notes) +
            " records a tune holds: the show plays the " + with_commas(Tune::k_max_notes));
  int warnings = 0;
  const auto warn = [&](const SourcePosition& at, const std::string& message) {
    if (++warnings <= k_max_lint_warnings) diag.warning(at, message);
  };
  const uint32_t played = std::min<uint32_t>(count, Tune::k_max_notes);
  for (uint32_t i = 0; i < played; ++i) {
    const NoteFields n = get_note(tune, i);
    const std::string name = "note " + std::to_string(i) + ": ";
    if (n.length >= (k_max_note_ticks + 1) * k_length_units_per_tick)
      warn(record_at(i, 2),
           name + "length " + std::to_string(n.length) +
               " is 256 ticks or more; the show holds the note at 255 ticks (length 12,287)");
    if (n.pitch == 0 || n.pitch > 12) continue;  // a rest: octave and articulation unread
    if (n.octave > 8)
      warn(record_at(i, 0), name + "octave " + std::to_string(n.octave) +
                                " is past 8, the highest; the show plays it in octave 8");
    if (n.articulation > 10)
      warn(record_at(i, 1), name + "articulation " + std::to_string(n.articulation) +
                                " is past 10; the show sounds the note for one tick, as 10 does");
  }
  if (warnings > k_max_lint_warnings)
    diag.warning({path, 0, 0},
                 std::to_string(warnings - k_max_lint_warnings) + " more notes like these");
}

TuneLength tune_length(const Tune& tune) {
  TuneLength length;
  const uint32_t played = std::min<uint32_t>(tune.note_count(), Tune::k_max_notes);
  for (uint32_t i = 0; i < played; ++i) {
    // A note lasts length/48 ticks, held at 255, and at least one.
    const uint32_t ticks =
        std::min<uint32_t>(get_note(tune, i).length / k_length_units_per_tick, k_max_note_ticks);
    length.ticks += std::max<uint32_t>(ticks, 1);
  }
  length.seconds =
      static_cast<double>(length.ticks) * 65536.0 / static_cast<double>(hw::k_timer_hz);
  return length;
}

}  // namespace marquee::authoring

// Tunes in PLAY notation, the music macro language of the BASIC interpreters
// of the PC: T tempo, O octave, < >, L length, notes A-G with # + - and a
// length and dots, N note number, P and R rests, ML MN MS articulation.
// Each note becomes whole timer ticks (the player's clock, 1,193,180/65,536
// Hz); the rounding error is carried on, so that a long tune keeps its
// tempo. After a mistake the reader goes on at the next command letter, so
// that one run names every mistake, each once.
#include <cctype>
#include <cstdio>

#include "authoring/text/text_formats.h"
#include "authoring/text/text_util.h"
#include "authoring/text/tune_records.h"
#include "hw/machine.h"

namespace marquee::authoring {
namespace {

// Durations are held in 1/2^32 tick, so that the exact total of the longest
// tune fits 64 bits with room to spare.
constexpr int k_fraction_bits = 32;
constexpr uint64_t k_one_tick = uint64_t{1} << k_fraction_bits;
constexpr int k_max_dots = 8;
constexpr int k_max_short_note_warnings = 10;

// Semitones above C of the letters A..G.
constexpr int k_letter_semitones[7] = {9, 11, 0, 2, 4, 5, 7};

// A note of 1/length of a whole note with `dots` dots at `tempo` quarter
// notes a minute, in 1/2^32 tick: 4/length quarters of 60/tempo seconds,
// times (2 - 2^-dots), at 1,193,180/65,536 ticks a second.
uint64_t duration_fixed(uint32_t length, uint32_t tempo, int dots) {
  const uint64_t numerator =
      (uint64_t{240} * hw::k_timer_hz << (k_fraction_bits - 16)) * ((uint64_t{2} << dots) - 1);
  const uint64_t denominator = uint64_t{length} * tempo << dots;
  return (numerator + denominator / 2) / denominator;
}

class PlayReader {
 public:
  PlayReader(const std::string& path, std::string_view text, Tune& tune, Diagnostics& diag)
      : path_(path), text_(text), tune_(tune), diag_(diag) {}

  bool run();

 private:
  // One command from the letter at `where`; false when it was a mistake
  // (reported).
  bool command(char raw, const SourcePosition& where);
  // Passes over what is left of a mistake: up to the next command letter,
  // comment or line break.
  void skip_to_next_command();
  SourcePosition here() const { return {path_, line_, column_}; }
  bool more() const { return at_ < text_.size(); }
  char peek() const { return more() ? text_[at_] : '\0'; }
  char take() {
    const char c = text_[at_++];
    ++column_;
    return c;
  }
  bool fail(const SourcePosition& where, std::string message) {
    diag_.error(where, std::move(message));
    return false;
  }
  // An optional number; has is false when no digit follows.
  bool number(uint32_t& value, bool& has, SourcePosition& where);
  bool required(const char* command, uint32_t low, uint32_t high, uint32_t& value,
                const char* meaning);
  int dots();
  bool note(int octave, int semitone, uint32_t length, int dot_count, const SourcePosition& where);
  bool emit(const NoteFields& n, const SourcePosition& where);

  const std::string& path_;
  std::string_view text_;
  Tune& tune_;
  Diagnostics& diag_;
  std::size_t at_ = 0;
  int line_ = 1, column_ = 1;

  uint32_t tempo_ = 120, default_length_ = 4;
  int octave_ = 4;
  uint8_t articulation_ = 1;
  uint64_t exact_fixed_ = 0;  // where the tune should be by now
  uint64_t ticks_ = 0;        // where its records have got to
  uint32_t records_ = 0;
  bool full_ = false;  // the records ran out: the rest is read, not stored
  int short_notes_ = 0;
};

bool is_command_letter(char c) {
  const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return (u >= 'A' && u <= 'G') || u == 'N' || u == 'P' || u == 'R' || u == 'O' || u == 'L' ||
         u == 'T' || u == 'M' || u == '<' || u == '>';
}

bool PlayReader::number(uint32_t& value, bool& has, SourcePosition& where) {
  where = here();
  has = false;
  uint64_t v = 0;
  while (std::isdigit(static_cast<unsigned char>(peek()))) {
    v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(take() - '0'), 1000000);
    has = true;
  }
  value = static_cast<uint32_t>(v);
  return has;
}

bool PlayReader::required(const char* command, uint32_t low, uint32_t high, uint32_t& value,
                          const char* meaning) {
  bool has = false;
  SourcePosition where;
  number(value, has, where);
  const std::string range = std::to_string(low) + ".." + std::to_string(high);
  if (!has) return fail(where, std::string(command) + " needs a number: " + meaning + ", " + range);
  if (value < low || value > high)
    return fail(where, std::string(command) + std::to_string(value) +
                           " is out of range: " + meaning + " is " + range);
  return true;
}

int PlayReader::dots() {
  int n = 0;
  while (peek() == '.') {
    take();
    ++n;
  }
  return n;
}

bool PlayReader::emit(const NoteFields& n, const SourcePosition& where) {
  if (full_) return true;  // said once, where the records ran out
  if (records_ == Tune::k_max_notes) {
    full_ = true;
    return fail(where, "the tune needs more than " + with_commas(Tune::k_max_notes) +
                           " records, as many as fit (a note over 255 ticks takes more than "
                           "one): shorten the tune from here on");
  }
  put_note(tune_, records_++, n);
  return true;
}

void PlayReader::skip_to_next_command() {
  while (more()) {
    const char c = peek();
    if (c == '\n' || c == '\r' || c == '\'' || is_command_letter(c)) return;
    // A column is a character, however many bytes it takes.
    at_ += decode_utf8(text_, at_).bytes;
    ++column_;
  }
}

bool PlayReader::note(int octave, int semitone, uint32_t length, int dot_count,
                      const SourcePosition& where) {
  if (dot_count > k_max_dots)
    return fail(where, "a note takes at most " + std::to_string(k_max_dots) + " dots");
  const uint64_t duration = duration_fixed(length, tempo_, dot_count);
  exact_fixed_ += duration;
  const uint64_t target = (exact_fixed_ + k_one_tick / 2) >> k_fraction_bits;
  uint64_t ticks = target > ticks_ ? target - ticks_ : 0;
  if (ticks == 0) {
    ticks = 1;
    if (duration < k_one_tick && ++short_notes_ <= k_max_short_note_warnings) {
      char tenths[32];
      std::snprintf(tenths, sizeof tenths, "%.2f", static_cast<double>(duration) / k_one_tick);
      diag_.warning(where, std::string("this note lasts ") + tenths +
                               " ticks, and the player's shortest note is one tick (1/18.2 "
                               "second): it plays for one tick and the tune runs slow; use a "
                               "longer note or a slower tempo");
    }
  }
  ticks_ += ticks;
  const bool rest = semitone < 0;
  while (ticks > 0) {
    const uint64_t piece = std::min<uint64_t>(ticks, k_max_note_ticks);
    ticks -= piece;
    NoteFields n;
    n.length = static_cast<uint16_t>(piece * k_length_units_per_tick);
    if (!rest) {
      n.octave = static_cast<uint8_t>(octave);
      n.pitch = static_cast<uint8_t>(semitone + 1);
      // The parts of a tied note but its last sound to their end.
      n.articulation = ticks > 0 ? 0 : articulation_;
    }
    if (!emit(n, where)) return false;
  }
  return true;
}

bool PlayReader::run() {
  bool ok = true;
  while (more()) {
    const SourcePosition where = here();
    const char raw = take();
    if (raw == '\n' || (raw == '\r' && peek() != '\n')) {
      ++line_;
      column_ = 1;
      continue;
    }
    if (raw == ' ' || raw == '\t' || raw == '\r') continue;
    if (raw == '\'') {
      while (more() && peek() != '\n' && peek() != '\r') take();
      continue;
    }
    if (!command(raw, where)) {
      ok = false;
      skip_to_next_command();
    }
  }
  if (short_notes_ > k_max_short_note_warnings)
    diag_.warning({path_, 0, 0}, std::to_string(short_notes_ - k_max_short_note_warnings) +
                                     " more notes shorter than one tick");
  set_note_count(tune_, static_cast<uint16_t>(records_));
  return ok;
}

bool PlayReader::command(char raw, const SourcePosition& where) {
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
  uint32_t v = 0;
  bool has = false;
  SourcePosition number_at;
  switch (c) {
    case 'T':
      if (!required("T", 32, 255, v, "the tempo in quarter notes a minute")) return false;
      tempo_ = v;
      break;
    case 'O':
      if (!required("O", 0, 8, v, "the octave")) return false;
      octave_ = static_cast<int>(v);
      break;
    case 'L':
      if (!required("L", 1, 64, v, "the default length (4 a quarter note)")) return false;
      default_length_ = v;
      break;
    case '<':
      if (octave_ == 0)
        return fail(where,
                    "'<' goes below octave 0, the lowest; remove it or raise the octave before");
      --octave_;
      break;
    case '>':
      if (octave_ == 8)
        return fail(where,
                    "'>' goes past octave 8, the highest; remove it or lower the octave before");
      ++octave_;
      break;
    case 'M': {
      const char m = static_cast<char>(std::toupper(static_cast<unsigned char>(peek())));
      if (m == 'L' || m == 'N' || m == 'S') {
        articulation_ = m == 'L' ? 0 : m == 'N' ? 1 : 2;
      } else if (m != 'F' && m != 'B') {
        return fail(where,
                    "M is followed by L (legato), N (normal), S (staccato), or F or B "
                    "(foreground and background, which the speaker does not need)");
      }
      take();
      break;
    }
    case 'N': {
      if (!required("N", 0, 108, v, "the note number (1 is C of octave 0, 0 a rest)")) return false;
      const int d = dots();
      if (!note(v == 0 ? 0 : static_cast<int>(v - 1) / 12,
                v == 0 ? -1 : static_cast<int>(v - 1) % 12, default_length_, d, where))
        return false;
      break;
    }
    case 'P':
    case 'R': {
      number(v, has, number_at);
      if (has && (v < 1 || v > 64))
        return fail(number_at, std::string(1, c) + std::to_string(v) +
                                   " is out of range: a rest's length is 1..64");
      const int d = dots();
      if (!note(0, -1, has ? v : default_length_, d, where)) return false;
      break;
    }
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'F':
    case 'G': {
      int semitone = k_letter_semitones[c - 'A'];
      int octave = octave_;
      if (peek() == '#' || peek() == '+') {
        take();
        ++semitone;
      } else if (peek() == '-') {
        take();
        --semitone;
      }
      if (semitone < 0) semitone += 12, --octave;
      if (semitone > 11) semitone -= 12, ++octave;
      if (octave < 0 || octave > 8)
        return fail(where,
                    std::string(1, c) +
                        (octave < 0 ? " flat lies below octave 0" : " sharp lies past octave 8") +
                        ", outside the player's range; write the note another way");
      number(v, has, number_at);
      if (has && (v < 1 || v > 64))
        return fail(number_at, "a note's length " + std::to_string(v) +
                                   " is out of range: 1..64 (4 a quarter note)");
      const int d = dots();
      if (!note(octave, semitone, has ? v : default_length_, d, where)) return false;
      break;
    }
    default: {
      std::string shown;
      const Utf8Char u = decode_utf8(text_, at_ - 1);
      if (u.ok && u.code >= 0x20) {
        append_utf8(shown, u.code);
        at_ += u.bytes - 1;
      } else {
        shown = code_point_name(static_cast<uint8_t>(raw));
      }
      return fail(where, "'" + shown +
                             "' is not a PLAY command; the commands are A-G, N, P, R, "
                             "O, <, >, L, T, ML, MN, MS, MF and MB, and ' starts a comment");
    }
  }
  return true;
}

}  // namespace

bool read_play_tune(const std::string& path, std::string_view text, Tune& out, Diagnostics& diag) {
  Tune tune;
  PlayReader reader(path, text, tune, diag);
  if (!reader.run()) return false;
  out = tune;
  return true;
}

}  // namespace marquee::authoring

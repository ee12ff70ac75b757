// PLAY notation into NoteRecords.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "authoring/text/text_formats.h"
#include "text_support.h"

namespace marquee::authoring {
namespace {

// Feeds PLAY strings to read_play_tune and checks what it leaves in a Tune and a Diagnostics. A
// tune is a header followed by four-byte records; records_of unpacks those into Record values, so
// a table row can be compared as a whole vector and a mismatch is printed through operator<<. Rows
// that should read check the records, and rows that should fail check the place and text of the
// one error and that the tune was not touched. Every row starts with a fresh Tune and Diagnostics,
// because the counts would otherwise add up from row to row.
struct Record {
  int octave, pitch, articulation, length;
  bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Record& r) {
  return os << "{" << r.octave << ", " << r.pitch << ", " << r.articulation << ", " << r.length
            << "}";
}

// Byte 0 is the octave, byte 1 holds the pitch in its high four bits and the articulation in its
// low four, and bytes 2 and 3 are the length, low byte first. A length of 432 is 1B0h, so it is
// stored as B0h, 01h.
std::vector<Record> records_of(const Tune& tune) {
  std::vector<Record> out;
  for (int i = 0; i < tune.note_count(); ++i) {
    const uint8_t* p = tune.bytes.data() + Tune::k_header_bytes + 4 * i;
    out.push_back({p[0], p[1] >> 4, p[1] & 0x0F, p[2] | (p[3] << 8)});
  }
  return out;
}

// The timer ticks 1,193,180 / 65,536 times a second.
double ticks_of(double seconds) { return seconds * 1193180.0 / 65536.0; }

// A sharp or flat may cross into the next octave: C- in octave 4 is pitch 12 of octave 3, and B#
// in octave 3 is pitch 1 of octave 4. N counts semitones from 1, so N108 is octave 107 / 12 = 8,
// pitch 107 % 12 + 1 = 12. Rests, N0 among them, have octave, pitch and articulation 0.
TEST(PlayTune, NotesBecomeRecords) {
  // At the default tempo of 120 a quarter note is half a second, 9.10
  // ticks: 9 ticks, 432 in 1/48 tick. The default articulation is normal (1)
  // and the default octave 4.
  const struct {
    const char* play;
    std::vector<Record> records;
  } cases[] = {
      {"C", {{4, 1, 1, 432}}},
      {"o3 a", {{3, 10, 1, 432}}},
      {"O3 C# D+ E- F", {{3, 2, 1, 432}, {3, 4, 1, 432}, {3, 4, 1, 432}, {3, 6, 1, 432}}},
      {"O4 C-", {{3, 12, 1, 432}}},
      {"O3 B#", {{4, 1, 1, 432}}},
      {"O2 < C > > C", {{1, 1, 1, 432}, {3, 1, 1, 432}}},
      {"N1 N108 N0", {{0, 1, 1, 432}, {8, 12, 1, 432}, {0, 0, 0, 432}}},
      {"P4 R8 P", {{0, 0, 0, 432}, {0, 0, 0, 240}, {0, 0, 0, 432}}},
      {"ML C MS C MN C MF MB C", {{4, 1, 0, 432}, {4, 1, 2, 432}, {4, 1, 1, 432}, {4, 1, 1, 432}}},
      // A dotted eighth is 0.375 s, 6.83 ticks; a double-dotted quarter 0.875 s.
      {"C8.", {{4, 1, 1, 336}}},
      {"L2 C4..", {{4, 1, 1, 768}}},
      // T60 doubles a quarter to 18.21 ticks; L8 halves the default.
      {"T60 C L8 C", {{4, 1, 1, 864}, {4, 1, 1, 432}}},
      // Five quarters end at 45.52 ticks: 9, 9, 9, 9 and then 10.
      {"CCCCC", {{4, 1, 1, 432}, {4, 1, 1, 432}, {4, 1, 1, 432}, {4, 1, 1, 432}, {4, 1, 1, 480}}},
      {"c ' a comment with notes A B C\n  d\r\ne",
       {{4, 1, 1, 432}, {4, 3, 1, 432}, {4, 5, 1, 432}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    Tune tune;
    Diagnostics diag;
    ASSERT_TRUE(read_play_tune("tune.txt", c.play, tune, diag)) << c.play << "\n"
                                                                << format_diagnostics(diag);
    // A clean read must give no warnings either, which the return value alone would not show.
    EXPECT_EQ(diag.all().size(), 0u) << c.play << "\n" << format_diagnostics(diag);
    EXPECT_EQ(records_of(tune), c.records) << c.play;
    // Bytes 20 and 21 are the only ones among the first 36 that may be other than zero.
    for (int i = 0; i < 36; ++i)
      if (i != 20 && i != 21) {
        EXPECT_EQ(tune.bytes[i], 0) << "header byte " << i;
      }
  }
}

TEST(PlayTune, TheRoundingErrorIsCarriedSoALongTuneKeepsItsTempo) {
  // Sixteenths at 150 are 0.1 s, 1.82 ticks each: rounding each alone would
  // make 2 ticks of every one, 10% slow.
  const struct {
    const char *settings, *note;
    int count;
    // A quarter lasts 60 / T seconds. L8 at T200 is 60 / 200 / 2 = 0.15, and the dot in the last
    // row multiplies a 32nd by 1.5.
    double seconds_each;
  } cases[] = {
      {"T150 L16", "C", 200, 0.1},
      {"T200 L8", "D", 200, 0.15},
      {"T97 L32", "E.", 200, 60.0 / 97 / 8 * 1.5},
  };
  for (const auto& c : cases) {
    std::string play = c.settings;
    for (int i = 0; i < c.count; ++i) play += std::string(" ") + c.note;
    Tune tune;
    Diagnostics diag;
    ASSERT_TRUE(read_play_tune("tune.txt", play, tune, diag)) << format_diagnostics(diag);
    EXPECT_EQ(diag.warning_count(), 0) << format_diagnostics(diag);
    const std::vector<Record> records = records_of(tune);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(c.count));
    long total_ticks = 0;
    for (const Record& r : records) {
      EXPECT_GE(r.length, 48) << c.settings;
      // Lengths are in 1/48 tick, yet each record must last a whole number of ticks, at least one.
      EXPECT_EQ(r.length % 48, 0) << c.settings;
      total_ticks += r.length / 48;
    }
    const double exact = ticks_of(c.seconds_each) * c.count;
    // With the error carried, the sum stays within a tick however many notes there are. In the
    // first row 200 notes are 364.1 ticks; rounded one by one they would come to 400.
    EXPECT_LE(std::abs(static_cast<double>(total_ticks) - exact), 1.0)
        << c.settings << ": " << total_ticks << " ticks for " << exact;
    EXPECT_EQ(tune_length(tune).ticks, static_cast<uint64_t>(total_ticks));
  }
}

// Both pieces of a split rest stay silent records. In the note, articulation 0 (the one ML gives)
// joins the first piece to the second.
TEST(PlayTune, NotesPast255TicksAreTiedRecords) {
  // A whole note at T32 with six dots is 7.5 s * 127/64, 270.9 ticks: 255
  // that sound to their end, then 16 with the note's own articulation.
  const struct {
    const char* play;
    std::vector<Record> records;
  } cases[] = {
      {"T32 MS L1 G......", {{4, 8, 0, 255 * 48}, {4, 8, 2, 16 * 48}}},
      {"T32 P1......", {{0, 0, 0, 255 * 48}, {0, 0, 0, 16 * 48}}},
  };
  for (const auto& c : cases) {
    Tune tune;
    Diagnostics diag;
    ASSERT_TRUE(read_play_tune("tune.txt", c.play, tune, diag)) << format_diagnostics(diag);
    EXPECT_EQ(records_of(tune), c.records) << c.play;
  }
}

TEST(PlayTune, ANoteUnderATickIsAWarningAndLastsATick) {
  // A 64th at 255 is 0.0147 s, 0.27 tick.
  Tune tune;
  Diagnostics diag;
  ASSERT_TRUE(read_play_tune("tune.txt", "T255\n  L64 C D", tune, diag));
  ASSERT_EQ(diag.warning_count(), 2) << format_diagnostics(diag);
  // The place is that of the note, not of the L64 that made it short: C is the seventh character
  // of the second line.
  EXPECT_EQ(format_diagnostic(diag.all()[0]).substr(0, 25), "tune.txt:2:7: warning: th");
  EXPECT_NE(diag.all()[0].message.find("0.27 ticks"), std::string::npos)
      << format_diagnostics(diag);
  EXPECT_EQ(records_of(tune), (std::vector<Record>{{4, 1, 1, 48}, {4, 3, 1, 48}}));
}

TEST(PlayTune, ErrorsNameLineAndColumn) {
  const struct {
    std::string play;
    // Both count from 1. A bad number is reported where it stands, or where it should have stood
    // (T alone gives column 2); a bad note or octave step is reported at its own first character.
    int line, column;
    const char* says;
  } cases[] = {
      {"T20 C", 1, 2, "T20 is out of range"},
      {"T256", 1, 2, "32..255"},
      {"T", 1, 2, "T needs a number"},
      {"C\n O9", 2, 3, "the octave is 0..8"},
      {"L0", 1, 2, "1..64"},
      {"C65", 1, 2, "a note's length 65"},
      {"P0", 1, 2, "a rest's length"},
      {"N109", 1, 2, "N109 is out of range"},
      {"O8 >", 1, 4, "past octave 8"},
      {"O0 C <", 1, 6, "below octave 0"},
      {"O0 C-", 1, 4, "below octave 0"},
      {"O8 B+", 1, 4, "past octave 8"},
      {"C D\n  E X", 2, 5, "'X' is not a PLAY command"},
      {"C;D", 1, 2, "';' is not a PLAY command"},
      {"C \xC3\xA9", 1, 3, "'\xC3\xA9' is not a PLAY command"},
      {"MX", 1, 1, "M is followed by"},
      {"C.........", 1, 1, "at most 8 dots"},
  };
  for (const auto& c : cases) {
    Tune tune;
    // A successful read leaves byte 0 zero, so this mark survives only if the reader writes
    // nothing before it knows the whole text is good.
    tune.bytes[0] = 0x55;
    Diagnostics diag;
    EXPECT_FALSE(read_play_tune("tune.txt", c.play, tune, diag)) << c.play;
    ASSERT_EQ(diag.error_count(), 1) << c.play << "\n" << format_diagnostics(diag);
    const Diagnostic& d = diag.all().back();
    EXPECT_EQ(d.where.line, c.line) << c.play << "\n" << format_diagnostics(diag);
    EXPECT_EQ(d.where.column, c.column) << c.play << "\n" << format_diagnostics(diag);
    EXPECT_NE(d.message.find(c.says), std::string::npos) << format_diagnostics(diag);
    EXPECT_EQ(tune.bytes[0], 0x55) << "a failed read leaves the tune as it was";
  }
}

TEST(PlayTune, EachMistakeIsOneErrorAndReadingGoesOn) {
  // After a mistake the reader goes on at the next command letter, comment
  // or line: what is left of the mistake is no second error.
  const struct {
    std::string play;
    std::vector<std::string> errors;  // LINE:COLUMN of each, in order
  } cases[] = {
      {"T300 C D X5 E", {"1:2", "1:10"}},
      {"N200 N300 C", {"1:2", "1:7"}},
      {"C65.. D", {"1:2"}},                      // its dots belong to the mistake
      {"T 120 C", {"1:2"}},                      // as does the number the T missed
      {"MX C", {"1:1"}},                         // and the letter that is no articulation
      {"X Y Z C", {"1:1"}},                      // a run of what is no command is one mistake
      {"XY\nZ C", {"1:1", "2:1"}},               // a line break ends it
      {"X'C X\nD", {"1:1"}},                     // a comment is a comment
      {"O0 <<C", {"1:4", "1:5"}},                // each < is a command of its own
      {"\xC3\xA9\xC3\xA9 D X", {"1:1", "1:6"}},  // a character is a column
      {"C\n\n  L0 O9\n T20", {"3:4", "3:7", "4:3"}},
  };
  for (const auto& c : cases) {
    Tune tune;
    tune.bytes[0] = 0x55;
    Diagnostics diag;
    EXPECT_FALSE(read_play_tune("tune.txt", c.play, tune, diag)) << c.play;
    std::vector<std::string> errors;
    for (const Diagnostic& d : diag.all())
      if (d.severity == Severity::error)
        errors.push_back(std::to_string(d.where.line) + ":" + std::to_string(d.where.column));
    EXPECT_EQ(errors, c.errors) << c.play << "\n" << format_diagnostics(diag);
    EXPECT_EQ(tune.bytes[0], 0x55) << "a failed read leaves the tune as it was";
  }
}

TEST(PlayTune, WarningsAfterAnErrorAreStillGiven) {
  Tune tune;
  Diagnostics diag;
  EXPECT_FALSE(read_play_tune("tune.txt", "T300 C\nT255 L64 C", tune, diag));
  EXPECT_EQ(format_diagnostics(diag),
            "tune.txt:1:2: error: T300 is out of range: the tempo in quarter notes a minute is "
            "32..255\n"
            "tune.txt:2:10: warning: this note lasts 0.27 ticks, and the player's shortest note is "
            "one tick (1/18.2 second): it plays for one tick and the tune runs slow; use a longer "
            "note or a slower tempo\n");
}

TEST(PlayTune, MoreRecordsThanTheTuneHoldsIsAnError) {
  // One error where the records run out, however many notes follow.
  for (const int notes : {2492, 2600}) {
    std::string play = "T255 L32 ";
    for (int i = 0; i < notes; ++i) play += "C";
    Tune tune;
    Diagnostics diag;
    EXPECT_FALSE(read_play_tune("tune.txt", play, tune, diag));
    ASSERT_EQ(diag.error_count(), 1) << notes << "\n" << format_diagnostics(diag);
    const auto error = std::find_if(diag.all().begin(), diag.all().end(), [](const Diagnostic& d) {
      return d.severity == Severity::error;
    });
    EXPECT_EQ(error->where.column, 10 + 2491);
    EXPECT_NE(error->message.find("2,491"), std::string::npos);
  }
}

}  // namespace
}  // namespace marquee::authoring

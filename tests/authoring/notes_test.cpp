// tune.notes: NoteRecords one a line, both ways; lint_tune and tune_length.
#include <gtest/gtest.h>

#include <filesystem>

#include "authoring/text/text_formats.h"
#include "text_support.h"

namespace marquee::authoring {
namespace {

// Packs one four-byte record by hand, length low byte first, so the tests don't lean on the reader
// they check. The header is 36 bytes, so index 1 lands at byte 40. The note count is left alone: a
// record counts as playable only once set_count covers it.
void put(Tune& tune, int index, uint8_t octave, uint8_t pitch_articulation, uint16_t length) {
  uint8_t* p = tune.bytes.data() + Tune::k_header_bytes + 4 * index;
  p[0] = octave;
  p[1] = pitch_articulation;
  p[2] = static_cast<uint8_t>(length & 0xFF);
  p[3] = static_cast<uint8_t>(length >> 8);
}

// The count sits at byte 20, low byte first: 3000 is 0x0BB8, stored as B8 0B. It is set apart from
// the records so that a test can make the two disagree.
void set_count(Tune& tune, uint16_t count) {
  tune.bytes[20] = static_cast<uint8_t>(count & 0xFF);
  tune.bytes[21] = static_cast<uint8_t>(count >> 8);
}

// Writes the tune as text, reads it into a fresh Tune and compares every byte, header included. A
// failed ASSERT here returns from this helper alone, so the calling test goes on with its next
// tune, and the label tells which one failed.
void expect_round_trip(const Tune& tune, const std::string& label) {
  const std::string text = write_tune_notes(tune);
  Tune back;
  Diagnostics diag;
  ASSERT_TRUE(read_tune_notes("tune.notes", text, back, diag)) << label << "\n"
                                                               << format_diagnostics(diag);
  // Warnings count too: text from the writer has to read back without remark.
  EXPECT_EQ(diag.all().size(), 0u) << format_diagnostics(diag);
  for (std::size_t i = 0; i < tune.bytes.size(); ++i)
    ASSERT_EQ(back.bytes[i], tune.bytes[i]) << label << ": byte " << i << " of the tune\n" << text;
}

TEST(TuneNotes, ConformanceTunesWriteAndReadBackTheSame) {
  // Counts the tunes that hold notes. Without the check at the end, a directory of empty tunes
  // would pass while testing nothing.
  int with_notes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(MARQUEE_SOURCE_DIR) +
                                                               "/tests/conformance")) {
    if (entry.path().extension() != ".mqp") continue;
    const std::string file =
        testing::repo_file("tests/conformance/" + entry.path().filename().string());
    const auto data =
        testing::decode(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
    with_notes += data->tune.note_count() > 0;
    expect_round_trip(data->tune, entry.path().filename().string());
  }
  EXPECT_GE(with_notes, 1) << "no conformance presentation has a tune";
}

TEST(TuneNotes, OddTunesWriteAndReadBackTheSame) {
  Tune counted_short;  // records past note_count are kept, though never played
  put(counted_short, 0, 3, 0xA1, 480);
  // The largest value of each packed field, well past what is played, must survive the text
  // unclamped.
  put(counted_short, 1, 9, 0xFF, 65535);
  put(counted_short, 2, 0, 0x00, 48);
  set_count(counted_short, 2);
  Tune counted_long;  // a note_count past the area
  put(counted_long, 0, 4, 0x10, 96);
  // Record 2490 is the last that fits, bytes 9996 to 9999. The empty records 1 to 2489 have to
  // keep their places in the text or this one would move.
  put(counted_long, 2490, 8, 0xC0, 12287);
  set_count(counted_long, 3000);
  Tune zero_count;
  put(zero_count, 5, 1, 0x20, 1);
  Tune full;
  // The packed byte wraps at 256, so each pitch and articulation pair occurs, and the lengths
  // climb to 2490 * 5 = 12450.
  for (int i = 0; i < 2491; ++i)
    put(full, i, static_cast<uint8_t>(i % 9), static_cast<uint8_t>(i),
        static_cast<uint16_t>(i * 5));
  set_count(full, 2491);
  const struct {
    const char* label;
    const Tune& tune;
    // True where the text needs a count line because note_count differs from the number of records
    // written: 2 against 3 in the first such case. The empty and the full tune agree with their
    // records and go without.
    bool count_line;
  } cases[] = {
      {"empty", Tune{}, false},
      {"count short of the records", counted_short, true},
      {"count past the area", counted_long, true},
      {"no count, a record", zero_count, true},
      {"the area full", full, false},
  };
  for (const auto& c : cases) {
    expect_round_trip(c.tune, c.label);
    EXPECT_EQ(write_tune_notes(c.tune).find("\ncount ") != std::string::npos, c.count_line)
        << c.label;
  }
}

TEST(TuneNotes, ReadsCountCommentsAndRecords) {
  Tune tune;
  Diagnostics diag;
  TuneNotesPositions where;
  // Comment, blank line, trailing comment, indent and hex numbers in one text. The stated count of
  // 1 stands although two records follow.
  ASSERT_TRUE(read_tune_notes("t.notes", "; a tune\n\ncount 1\n3 10 1 480 ; A\n  0x4 0 0 0x30\n",
                              tune, diag, &where))
      << format_diagnostics(diag);
  EXPECT_EQ(tune.note_count(), 1);
  // Pitch 10 and articulation 1 share a byte, pitch in the high half: 0xA1. Length 480 is 0x01E0,
  // stored E0 01.
  const uint8_t expected[] = {3, 0xA1, 0xE0, 0x01, 4, 0x00, 0x30, 0x00};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(tune.bytes[36 + i], expected[i]) << "byte " << i;
  EXPECT_EQ(where.count.line, 3);
  ASSERT_EQ(where.records.size(), 2u);
  EXPECT_EQ(where.records[1].line, 5);
  EXPECT_EQ(where.records[1].column, 3);
}

std::string repeated(const std::string& line, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += line;
  return s;
}

TEST(TuneNotes, ErrorsNameLineAndColumn) {
  // A line with the wrong number of fields is reported at its start, a bad field at its own first
  // character: in "3 16 1 480" the 16 is at column 3. The last case has one record more than the
  // 2491 that fit.
  const struct {
    std::string text;
    int line, column;
    const char* says;
  } cases[] = {
      {"3 10 1\n", 1, 1, "four numbers"},
      {"3 10 1 480\n3 16 1 480\n", 2, 3, "pitch '16' is not a number from 0 to 15"},
      {"256 1 1 1", 1, 1, "octave '256'"},
      {"3 1 16 1", 1, 5, "articulation"},
      {"3 1 1 65536", 1, 7, "length '65536'"},
      {"3 1 1 -4", 1, 7, "length '-4'"},
      {"count x\n", 1, 1, "count N"},
      {"3 1 1 1\ncount 1\n", 2, 1, "before the first record"},
      {repeated("0 0 0 0\n", 2492), 2492, 1, "this is one more"},
  };
  for (const auto& c : cases) {
    Tune tune;
    Diagnostics diag;
    EXPECT_FALSE(read_tune_notes("t.notes", c.text, tune, diag)) << c.says;
    // More errors may follow the first, but the first must be the one described. Stopping here
    // keeps front() off an empty list.
    ASSERT_GE(diag.error_count(), 1) << c.says;
    const Diagnostic& d = diag.all().front();
    EXPECT_EQ(d.where.line, c.line) << c.says << "\n" << format_diagnostics(diag);
    EXPECT_EQ(d.where.column, c.column) << c.says << "\n" << format_diagnostics(diag);
    EXPECT_NE(d.message.find(c.says), std::string::npos) << format_diagnostics(diag);
  }
}

TEST(TuneNotes, ALineWithErrorsKeepsItsRecordsPlaceForTheChecks) {
  // Every field in error is named, and the records after a line that is no
  // record keep their numbers in the warnings.
  const std::string text = "3 1 1 480\n3 x y 480\n9 1 1 48\n3 1 1\n3 1 11 48\n";
  Tune tune, draft;
  tune.bytes[0] = 0x55;
  TuneNotesPositions where;
  Diagnostics diag;
  EXPECT_FALSE(read_tune_notes("t.notes", text, tune, diag, &where, &draft));
  EXPECT_EQ(tune.bytes[0], 0x55) << "a failed read leaves the tune as it was";
  EXPECT_EQ(draft.note_count(), 5);
  lint_tune("t.notes", draft, diag, &where);
  const std::vector<std::string> expected = {
      "t.notes:2:3: error: the pitch 'x'",
      "t.notes:2:5: error: the articulation 'y'",
      "t.notes:4:1: error: a record is four numbers",
      "t.notes:3:1: warning: note 2: octave 9 is past 8",
      "t.notes:5:1: warning: note 4: articulation 11 is past 10",
  };
  ASSERT_EQ(diag.all().size(), expected.size()) << format_diagnostics(diag);
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(format_diagnostic(diag.all()[i]).substr(0, expected[i].size()), expected[i])
        << format_diagnostics(diag);
}

TEST(TuneLint, WarnsOfFieldsThePlayerHoldsInRange) {
  // Each number fits its stored field, so reading succeeds and the limits are left to lint_tune.
  // 12288 / 48 is exactly 256 ticks, while 12287 falls just short and draws no warning.
  const std::string text =
      "count 3000\n"
      "9 1 0 48\n"        // octave past 8: played as 8
      "3 1 11 48\n"       // articulation past 10
      "3 1 0 12288\n"     // 256 ticks
      "9 0 15 48\n"       // a rest: its octave and articulation are never read
      "3 14 15 12287\n";  // pitch 14 is a rest too
  Tune tune;
  Diagnostics read_diag;
  TuneNotesPositions where;
  ASSERT_TRUE(read_tune_notes("t.notes", text, tune, read_diag, &where))
      << format_diagnostics(read_diag);
  Diagnostics diag;
  lint_tune("t.notes", tune, diag, &where);
  const struct {
    int line;
    const char* says;
  } expected[] = {
      {1, "note_count 3,000 is more than the 2,491"},
      {2, "octave 9 is past 8"},
      {3, "articulation 11 is past 10"},
      {4, "length 12288 is 256 ticks or more"},
  };
  ASSERT_EQ(diag.all().size(), std::size(expected)) << format_diagnostics(diag);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(diag.all()[i].severity, Severity::warning);
    EXPECT_EQ(diag.all()[i].where.line, expected[i].line) << format_diagnostics(diag);
    EXPECT_NE(diag.all()[i].message.find(expected[i].says), std::string::npos)
        << format_diagnostics(diag);
  }
  // A stored tune is named by the byte offset in its record.
  Diagnostics stored;
  // With no text positions passed, the column is the byte offset plus one. Record 1 starts at byte
  // 40 and its packed byte is 41, hence column 42.
  lint_tune("show.mqp", tune, stored);
  ASSERT_EQ(stored.all().size(), std::size(expected));
  EXPECT_EQ(stored.all()[0].where.column, 21);      // note_count at offset 20
  EXPECT_EQ(stored.all()[1].where.column, 36 + 1);  // note 0's octave
  EXPECT_EQ(stored.all()[2].where.column, 40 + 2);  // note 1's pitch and articulation
  EXPECT_EQ(stored.all()[3].where.column, 44 + 3);  // note 2's length
}

TEST(TuneLength, CountsTicksAsThePlayerPlaysThem) {
  Tune tune;
  put(tune, 0, 3, 0x10, 0);      // under a tick: one tick
  put(tune, 1, 3, 0x10, 480);    // 10 ticks
  put(tune, 2, 3, 0x00, 12287);  // a rest of 255 ticks
  put(tune, 3, 3, 0x10, 20000);  // held at 255 ticks
  put(tune, 4, 3, 0x10, 4800);   // past note_count: not played
  set_count(tune, 4);
  // Each length is divided by 48 and held between 1 and 255 ticks: 0 gives 1, 480 gives 10, and
  // 20000, which would be 416, gives 255.
  const TuneLength length = tune_length(tune);
  EXPECT_EQ(length.ticks, 1u + 10 + 255 + 255);
  // A tick is 65536 counts of the PC timer's 1,193,180 Hz clock, about 18.2 ticks a second, so 521
  // ticks last some 28.6 seconds.
  EXPECT_NEAR(length.seconds, 521 * 65536.0 / 1193180.0, 1e-9);
  // The one-tick minimum belongs to a note, not to the tune: with no notes the length is zero.
  EXPECT_EQ(tune_length(Tune{}).ticks, 0u);
}

}  // namespace
}  // namespace marquee::authoring

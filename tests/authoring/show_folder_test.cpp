// Building a show folder: what a folder of show.toml alone builds, and files
// that a folder links to outside itself, which are never read.
#include "authoring/show_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/builtin_presentation.h"
#include "core/presentation_codec.h"
#include "hw/machine.h"
#include "scroll/font.h"
#include "support/temp_dir.h"

namespace {

using namespace marquee;
using namespace marquee::authoring;
namespace fs = std::filesystem;

TEST(ShowFolder, ShowTomlAloneIsTheBuiltInShowWithItsValues) {
  marquee::testing::TempDir temp("folder");
  std::ofstream(temp.dir() / "show.toml")
      << "[band]\nrow = 120\n[scroll]\nstep_pixels = 8\nfont_code = 1\ndouble_height = true\n"
         "protected_colours = [3]\n[[cycle]]\nslot = 4\nfirst = 1\nlast = 2\n";
  auto data = std::make_unique<PresentationData>();
  Diagnostics diag;
  ASSERT_TRUE(build_show_folder(temp.dir().string(), *data, diag))
      << (diag.all().empty() ? "" : format_diagnostic(diag.all()[0]));
  auto builtin = std::make_unique<PresentationData>();
  std::string error;
  ASSERT_TRUE(decode_presentation(builtin_presentation_file(), *builtin, error));
  EXPECT_EQ(data->picture.pixels, builtin->picture.pixels);
  EXPECT_EQ(data->scroll_text, builtin->scroll_text);
  EXPECT_EQ(data->scroll_band.band_row, 120);
  EXPECT_EQ(data->scroll_band.band_left, builtin->scroll_band.band_left);
  // Derived as the show derives them: 14 rows twice over, the step of 8.
  EXPECT_EQ(data->font_state.glyph_rows, 28);
  EXPECT_EQ(data->font_state.top_margin, 2);
  EXPECT_EQ(data->scroll_state.row_words, 160);
  EXPECT_EQ(data->protected_colours[0], 3);
  EXPECT_EQ(data->protected_colours[1], k_nothing_protected);
  // With a [[cycle]] every slot it does not name is off.
  EXPECT_EQ(data->cycle_slots.slot(4).first, 1);
  EXPECT_EQ(data->cycle_slots.mode[0], 2);
  EXPECT_EQ(data->cycle_slots.first[0], 21);
}

TEST(ShowFolder, AFileLinkedFromOutsideIsNeverRead) {
  marquee::testing::TempDir temp("folder");
  const fs::path show = temp.dir() / "show";
  fs::create_directories(show);
  std::ofstream(temp.dir() / "secret.txt") << "not for the show";
  std::ofstream(show / "show.toml") << "";
  fs::create_symlink(temp.dir() / "secret.txt", show / "script.txt");
  auto data = std::make_unique<PresentationData>();
  Diagnostics diag;
  EXPECT_FALSE(build_show_folder(show.string(), *data, diag));
  ASSERT_EQ(diag.all().size(), 1u);
  EXPECT_EQ(diag.all()[0].where.file, (show / "script.txt").string());
  EXPECT_NE(diag.all()[0].message.find("leads outside the show folder"), std::string::npos)
      << diag.all()[0].message;
}

// A folder's build stores the metrics the show would derive itself, so that
// the stored file and the running show agree for every value a folder can
// set.
TEST(ShowFolder, DerivedFieldsAreTheShowsOwn) {
  hw::Machine machine;
  auto shown = std::make_unique<PresentationData>();
  auto built = std::make_unique<PresentationData>();
  Show show{machine, *shown};
  machine.set_video_mode(hw::k_mode_graphics);
  for (int code = 0; code < 256; code += 1 + code / 8) {
    for (const int height : {0, 1, 9}) {
      for (const int step : {0, 2, 3, 4, 6, 8, 12, 65535}) {
        for (PresentationData* d : {shown.get(), built.get()}) {
          d->font_state.font_code = static_cast<uint8_t>(code);
          d->font_state.double_height = static_cast<uint8_t>(height);
          d->scroll_state.step_pixels = static_cast<uint16_t>(step);
          d->font_state.glyph_rows = d->font_state.top_margin = d->scroll_state.row_words = 999;
        }
        update_font_metrics(show);
        update_derived_fields(*built);
        const std::string what = "font code " + std::to_string(code) + ", double height " +
                                 std::to_string(height) + ", step " + std::to_string(step);
        EXPECT_EQ(built->font_state.glyph_rows, shown->font_state.glyph_rows) << what;
        EXPECT_EQ(built->font_state.top_margin, shown->font_state.top_margin) << what;
        EXPECT_EQ(built->scroll_state.row_words, shown->scroll_state.row_words) << what;
      }
    }
  }
}

}  // namespace

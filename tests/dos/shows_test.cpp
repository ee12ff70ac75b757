// The longer shows on the model PC, each a test of its own: the
// conformance shows with the runs their cases make, and the examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "dos/dos_show.h"
#include "support/read_bytes.h"

namespace marquee::dos_test {
namespace {

const std::string k_source = MARQUEE_SOURCE_DIR;

// The conformance shows, with the runs their cases make (cases.json).
struct ConformanceCase {
  const char* name;
  RunPlan plan;
};

// Its name, in the test's name.
void PrintTo(const ConformanceCase& c, std::ostream* out) { *out << c.name; }

class DosConformance : public ::testing::TestWithParam<ConformanceCase> {};

TEST_P(DosConformance, IsExact) {
  const std::vector<uint8_t> file =
      testing::read_bytes(k_source + "/tests/conformance/" + GetParam().name + ".mqp");
  ASSERT_FALSE(file.empty());
  expect_exact(file, GetParam().plan);
}

INSTANTIATE_TEST_SUITE_P(Shows, DosConformance,
                         ::testing::Values(ConformanceCase{"fade_text_start_and_exit",
                                                           {1000, {130}, 0}},
                                           ConformanceCase{"wipes", {1000, {230}, 0}},
                                           ConformanceCase{"cycling_and_palette", {420, {}, 0}},
                                           ConformanceCase{"scroll_language", {900, {}, 0}},
                                           ConformanceCase{"tune_and_music", {900, {}, 0}},
                                           ConformanceCase{"wait_and_blank", {700, {}, 0}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class DosExample : public ::testing::TestWithParam<const char*> {};

// The examples' scripts run their course by frame 900, where the key comes.
TEST_P(DosExample, IsExact) {
  expect_exact(folder_file(k_source + "/examples/" + GetParam()), {{}, {900}, 0});
}

INSTANTIATE_TEST_SUITE_P(Shows, DosExample,
                         ::testing::Values("lava-falls", "neon-tunnel", "sunset-grid"),
                         [](const auto& param_info) {
                           std::string name = param_info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace marquee::dos_test

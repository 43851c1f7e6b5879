// Setting the graphics mode, and the requests that end the program.
#include <gtest/gtest.h>

#include <string>

#include "base/exit_error.h"
#include "base/units.h"
#include "display/alignment.h"
#include "display/graphics.h"
#include "display/screen_checks.h"

namespace dubrec {
namespace {

using test::count_pixels;
using test::paint_screen;

// The mode flag and the screen outlive a test, so both ends reset them.
class SetMode : public testing::Test {
 protected:
  void SetUp() override { reset_display(); }
  void TearDown() override { reset_display(); }
};

TEST_F(SetMode, StartDisplaySetsTheModeClearsAndShowsTheRecordingText) {
  // Neither black nor green, so any pixel that start_display fails to clear breaks the sum below.
  paint_screen(9);
  start_display();
  EXPECT_TRUE(graphics_mode_set());
  // The area of 30 cells of 8 by 14 pixels: 240 columns (322 to 561) by 14 rows (100 to 113), 3360
  // in all.
  int text = 30 * 8 * 14;
  EXPECT_EQ(count_pixels(kColorBlack, 0, kScreenWidth - 1, 0, kScreenHeight - 1) +
                count_pixels(kColorGreen, 322, 561, 100, 113),
            kScreenWidth * kScreenHeight)
      << "black everywhere but the text, which is green on black";
  // An empty black box would pass the sum above, so more than 3360 / 8 = 420 green pixels are
  // required as well.
  EXPECT_GT(count_pixels(kColorGreen, 322, 561, 100, 113), text / 8);
}

struct BadRequest {
  int kind, width, height;
  long colors;
  std::string message;
};

class UnmetModeRequest : public SetMode, public testing::WithParamInterface<BadRequest> {};

// An unmet request must throw ExitError before it touches anything: the mode stays unset and the
// painted screen keeps its colour.
TEST_P(UnmetModeRequest, EndsTheProgramWithExitCodeOne) {
  const BadRequest& r = GetParam();
  paint_screen(9);
  try {
    GrSetMode(r.kind, r.width, r.height, r.colors);
    FAIL() << "GrSetMode returned";
  } catch (const ExitError& e) {
    EXPECT_EQ(e.code(), 1);
    EXPECT_EQ(e.message(), r.message);
  }
  EXPECT_FALSE(graphics_mode_set());
  EXPECT_EQ(count_pixels(9, 0, kScreenWidth - 1, 0, kScreenHeight - 1),
            kScreenWidth * kScreenHeight)
      << "the screen is left alone";
}

const std::string kNoMode = "GrSetMode: could not find suitable video mode\n";

// The first four ask for a wrong colour count, size, height or width and share one message; the
// last has the screen's own size and 16 colours, so only its kind can be refused.
INSTANTIATE_TEST_SUITE_P(
    Requests, UnmetModeRequest,
    testing::Values(BadRequest{9, 640, 480, 256, kNoMode}, BadRequest{9, 800, 600, 16, kNoMode},
                    BadRequest{9, 640, 400, 16, kNoMode}, BadRequest{9, 320, 480, 16, kNoMode},
                    BadRequest{0, 640, 480, 16, "GrSetMode: unsupported mode kind 0\n"}));

}  // namespace
}  // namespace dubrec

// Screenshots of the screen as PNG files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/units.h"
#include "display/alignment.h"
#include "display/graphics.h"
#include "display/palette.h"
#include "display/png_image.h"
#include "display/presenter.h"
#include "support/process.h"

namespace dubrec {
namespace {

// The screen is shared by the whole process, so it is reset on both sides of each test.
class ScreenPng : public testing::Test {
 protected:
  void SetUp() override { reset_display(); }
  void TearDown() override { reset_display(); }
};

#ifdef DUBREC_HAVE_PNG

// Something in every colour, odd and even columns alike (two pixels share a PNG byte).
void draw_test_picture() {
  // Comes first because it clears the screen.
  start_display();
  // Each band is 39 pixels wide with one black column after it: colour 1 covers 40 to 78, colour
  // 15 covers 600 to 638.
  for (int c = 0; c < kScreenColors; ++c)
    for (int y = 400; y < 480; ++y)
      GrHLineNC(c * 40, c * 40 + 38, y, c);
  for (int x = 0; x < kGraphWidth; x += 3)
    GrPlot(x, x % 300, kColorGreen);
  // The ends of the picture: the last column of the first row, and an even column on the last row,
  // where 14 replaces the band's 15.
  GrPlot(kScreenWidth - 1, 0, 15);
  GrPlot(kScreenWidth - 2, kScreenHeight - 1, 14);
}

TEST_F(ScreenPng, SavedScreenReadsBackWithPaletteAndPixels) {
  draw_test_picture();
  test::TempDir dir;
  std::string path = dir.file("screen.png");
  std::string error;
  ASSERT_TRUE(save_screen_png(path, error)) << error;

  test::PngImage image;
  ASSERT_TRUE(test::read_indexed_png(path, image, error)) << error;
  EXPECT_EQ(image.width, uint32_t(kScreenWidth));
  EXPECT_EQ(image.height, uint32_t(kScreenHeight));
  // Sixteen colours fit in 4 bits; the reader unpacks the pixels to bytes but reports the stored
  // depth.
  EXPECT_EQ(image.bit_depth, 4);
  EXPECT_EQ(image.palette, std::vector<Rgb>(kPalette.begin(), kPalette.end()));
  std::vector<uint8_t> screen = test::screen_indices();
  // Must stop the test on a mismatch, because the loop indexes both vectors with the same i.
  ASSERT_EQ(image.pixels.size(), screen.size());
  for (size_t i = 0; i < screen.size(); ++i) {
    if (image.pixels[i] != screen[i]) {
      // Rows follow one another, so index 1285 is x 5, y 2. Only the first difference is reported,
      // to keep a failure readable.
      ADD_FAILURE() << "first difference at x " << i % kScreenWidth << " y " << i / kScreenWidth
                    << ": file " << int(image.pixels[i]) << ", screen " << int(screen[i]);
      break;
    }
  }
}

TEST_F(ScreenPng, UnwritablePathIsRefusedWithItsReason) {
  test::TempDir dir;
  // The folder is never made, so the file cannot be created and the system's reason ends the
  // message.
  std::string path = dir.file("missing-folder/screen.png");
  std::string error;
  EXPECT_FALSE(save_screen_png(path, error));
  EXPECT_EQ(error, "cannot create " + path + ": No such file or directory");
}

TEST_F(ScreenPng, FullDeviceIsAFailedWrite) {
  std::string error;
  // On Linux this device opens normally but refuses written data as if the disk were full, so the
  // failure comes after the open.
  EXPECT_FALSE(save_screen_png("/dev/full", error));
  // Searching from position 0 only makes this a prefix check; the reason after it is left open.
  EXPECT_EQ(error.rfind("cannot write /dev/full: ", 0), 0u) << error;
}

#else

TEST_F(ScreenPng, WithoutLibpngSavingFailsWithAClearReason) {
  test::TempDir dir;
  std::string error;
  EXPECT_FALSE(save_screen_png(dir.file("screen.png"), error));
  EXPECT_NE(error.find("no PNG support"), std::string::npos) << error;
  // A refused save must not leave a file behind either.
  EXPECT_FALSE(test::file_exists(dir.file("screen.png")));
}

#endif

}  // namespace
}  // namespace dubrec

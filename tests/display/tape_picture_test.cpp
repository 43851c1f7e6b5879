// The picture of a tape from plain pulses and marks: dots where a column holds few pulses,
// shades by count where it holds many, and a key that stays within bounds.
#include "display/tape_picture.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace dubrec {
namespace {

constexpr uint64_t kShort = 0x30 * 8;

struct Pixels {
  std::set<int> shades;
  int count = 0;
};

// The pixels of mark `m` in the plot, and the shades they have.
Pixels pixels_of(const TapePicture& p, PulseMark m) {
  Pixels px;
  const PictureLayout& l = p.layout;
  for (int y = l.plot_top; y < l.plot_top + l.plot_height; ++y)
    for (int x = l.plot_left; x < l.plot_left + l.plot_width; ++x) {
      int i = p.image.at(x, y) - kMarkIndexBase;
      if (i < 0 || i / kPictureShades != int(m)) continue;
      ++px.count;
      px.shades.insert(i % kPictureShades);
    }
  return px;
}

TEST(TapePicture, FewPulsesToAColumnAreDotsOfTheirOwn) {
  // 100 pulses, spread over the whole width by long gaps (marked as pauses), none at its
  // edges.
  std::vector<uint64_t> pulses{100000};
  std::vector<uint8_t> marks{uint8_t(PulseMark::pause)};
  for (int i = 0; i < 100; ++i) {
    pulses.push_back(kShort);
    marks.push_back(uint8_t(PulseMark::good));
    pulses.push_back(100000);
    marks.push_back(uint8_t(PulseMark::pause));
  }
  TapePictureData d;
  d.pulses = pulses;
  d.marks = marks;
  d.top_units = 100;
  TapePicture p = draw_tape_picture(d);
  Pixels good = pixels_of(p, PulseMark::good);
  EXPECT_EQ(good.shades, std::set<int>{kPictureShades - 1});
  // Each a dot three columns wide over the rows of its unit.
  int unit_rows = p.layout.row_of(0x30) - p.layout.row_of(0x31);
  EXPECT_EQ(good.count, 100 * 3 * unit_rows);
}

TEST(TapePicture, ManyPulsesToAColumnAreShadedByTheirCount) {
  // Half a million pulses of $30 and every 1000th one $40: both bands are there, the
  // thinner one darker.
  std::vector<uint64_t> pulses;
  for (int i = 0; i < 500000; ++i)
    pulses.push_back(i % 1000 == 0 ? 0x40 * 8 : kShort);
  std::vector<uint8_t> marks(pulses.size(), uint8_t(PulseMark::good));
  marks[500] = uint8_t(PulseMark::fault);
  TapePictureData d;
  d.pulses = pulses;
  d.marks = marks;
  d.top_units = 100;
  TapePicture p = draw_tape_picture(d);
  const PictureLayout& l = p.layout;
  auto shade_at = [&](int units) {
    int i = p.image.at(l.plot_left + l.plot_width / 2, l.row_of(units)) - kMarkIndexBase;
    return i >= 0 && i / kPictureShades == int(PulseMark::good) ? i % kPictureShades : -1;
  };
  EXPECT_EQ(shade_at(0x30), kPictureShades - 1);
  EXPECT_GT(shade_at(0x40), 0);
  EXPECT_LT(shade_at(0x40), kPictureShades - 1);
  // The one fault among them is a bright dot all the same.
  EXPECT_EQ(pixels_of(p, PulseMark::fault).shades, std::set<int>{kPictureShades - 1});
}

TEST(TapePicture, AKeyOfThousandsOfBlocksStaysWithinBounds) {
  std::vector<uint64_t> pulses(20000, kShort);
  std::vector<uint8_t> marks(pulses.size(), uint8_t(PulseMark::good));
  TapePictureData d;
  d.pulses = pulses;
  d.marks = marks;
  for (uint64_t b = 0; b < 5000; ++b)
    d.labels.push_back({b * 768, b * 768 + 700, PulseMark::good, "a name too long to fit",
                        "block " + std::to_string(b)});
  TapePicture p = draw_tape_picture(d);
  EXPECT_GT(p.image.height, d.height);
  EXPECT_LE(p.image.height, d.height + 48 * 15 + 20);
  EXPECT_EQ(p.image.pixels.size(), size_t(p.image.width) * size_t(p.image.height));
}

}  // namespace
}  // namespace dubrec

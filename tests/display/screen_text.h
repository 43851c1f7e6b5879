// Reads back the text of a screen picture, cell by cell, in the font the program draws with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dubrec::test {

// The `length` character cells from (x, y) of `pixels` (a whole screen, one palette index per
// pixel): each the code whose glyph has exactly its ink (any colour but black), '?' where no
// glyph has.
std::string text_at(const std::vector<uint8_t>& pixels, int x, int y, int length);

}  // namespace dubrec::test

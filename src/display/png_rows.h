// The one libpng writer of the project: an indexed image, row after row, to an open file.
// The screenshot (4 bits a pixel) and the tape picture (8 bits) call it; only builds with
// libpng have it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "display/palette.h"

namespace dubrec {

// `height` rows of `row_bytes` from `rows`, `bits` (4 or 8) a pixel, in `palette`. False
// with libpng's message in `error` where it fails; the file is left to the caller.
bool write_indexed_png(std::FILE* file, int width, int height, int bits,
                       std::span<const Rgb> palette, const uint8_t* rows, size_t row_bytes,
                       std::string& error);

}  // namespace dubrec

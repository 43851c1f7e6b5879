// Turbo Tape 64 and its relatives: a header block, then the data block it announces.
#include <array>

#include "check/turbo/bodies.h"

namespace dubrec {
namespace {

constexpr uint8_t kDataId = 0;
constexpr uint8_t kPadding = 0x20;
// After the ID: start, end, a byte of no meaning, the name; then up to 192 bytes of spaces.
constexpr size_t kHeaderFields = 5;
constexpr size_t kNameSize = 16;
constexpr size_t kHeaderSize = 192;

bool read_header(TurboBody& body, TurboBlock b) {
  TurboReader& in = body.in;
  b.kind = "header";
  std::array<uint8_t, kHeaderFields + kNameSize> h{};
  if (!in.bytes(h)) {
    if (in.read_errors() == 0) return false;
    body.keep(std::move(b));
    return true;
  }
  uint32_t start = h[0] | h[1] << 8;
  uint32_t end = h[2] | h[3] << 8;
  if (in.read_errors() > 0) {
    b.problem = "header does not read";
  } else {
    if (end <= start) return false;
    b.start = start;
    b.end = end;
    b.size = end - start;
  }
  b.name.assign(h.begin() + kHeaderFields, h.end());
  // The padding: spaces up to the header's full size, as many as the saver wrote.
  for (size_t n = 1 + h.size(); n < kHeaderSize; ++n) {
    TurboReader ahead = in;
    if (ahead.byte() != kPadding) break;
    in = ahead;
  }
  if (body.tape.open_header) body.blocks[*body.tape.open_header].problem = "data missing";
  body.tape.open_header.reset();
  size_t index = body.blocks.size();
  bool readable = !b.problem;
  body.keep(std::move(b));
  if (readable) body.tape.open_header = index;
  return true;
}

// After the ID: end - start bytes and their XOR.
bool read_data(TurboBody& body, TurboBlock b) {
  b.kind = "data";
  if (!body.tape.open_header) {
    b.problem = "header missing";
    body.keep(std::move(b));
    return true;
  }
  const TurboBlock& header = body.blocks[*body.tape.open_header];
  body.tape.open_header.reset();
  b.name = header.name;
  b.start = header.start;
  b.end = header.end;
  b.size = header.size;
  body.xor_data(b);
  body.keep(std::move(b));
  return true;
}

}  // namespace

bool read_turbo_tape(TurboBody& body) {
  TurboBlock b = body.begin();
  std::optional<uint8_t> id = body.in.byte();
  if (!id) return false;
  return *id == kDataId ? read_data(body, std::move(b)) : read_header(body, std::move(b));
}

}  // namespace dubrec

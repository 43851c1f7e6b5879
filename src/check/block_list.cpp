#include "check/block_list.h"

#include <algorithm>
#include <optional>

#include "check/copy_scan.h"
#include "check/ted_count.h"

namespace dubrec {
namespace {

bool is_bad(const RomCopy& c, size_t index) {
  // The search needs bad_positions in ascending order. Positions count from the start of the
  // payload, so one equal to the payload's size means the checksum.
  return std::binary_search(c.bad_positions.begin(), c.bad_positions.end(), uint32_t(index));
}

void compare_copies(RomBlock& b) {
  const RomCopy& f = *b.first;
  const RomCopy& r = *b.repeat;
  size_t common = std::min(f.payload.size(), r.payload.size());
  size_t longer = std::max(f.payload.size(), r.payload.size());
  // Bytes that only the longer copy has count as differing: 192 against 190 starts at 2. A byte
  // unread in either copy is no evidence and is not counted.
  uint32_t differ = uint32_t(longer - common);
  for (size_t i = 0; i < common; ++i)
    if (!is_bad(f, i) && !is_bad(r, i) && f.payload[i] != r.payload[i]) ++differ;
  b.differing_bytes = differ;
  b.repeat_agrees = differ == 0;
}

// The first copy with its unread bytes taken from the repeat, as the ROM's second pass does.
// A damaged first copy whose length is not the repeat's (a blind spot split a wave, or
// merged two) is no other block: the ROM reads a header to its fixed length and data to its
// end address, and the copy whose checksum holds decides.
void mend(RomBlock& b) {
  const RomCopy& f = *b.first;
  b.payload = f.payload;
  if (f.good()) {
    b.loads = true;
    return;
  }
  if (!b.repeat) return;
  const RomCopy& r = *b.repeat;
  if (r.payload.size() != f.payload.size()) {
    if (r.good()) {
      b.payload = r.payload;
      b.loads = true;
    }
    return;
  }
  if (f.bad_positions.empty() || f.bad_positions.size() > kMaxMendedBytes) return;
  uint8_t checksum = f.checksum;
  for (uint32_t p : f.bad_positions) {
    if (is_bad(r, p)) return;
    if (p < b.payload.size())
      b.payload[p] = r.payload[p];
    else
      checksum = r.checksum;
  }
  uint8_t x = 0;
  for (uint8_t v : b.payload)
    x ^= v;
  b.loads = x == checksum;
}

// The copy as the TED ROM reads it: `count` bytes and the checksum.
void read_to_count(std::optional<RomCopy>& c, std::span<const uint64_t> waves,
                   const RomFormatRules& rules, size_t count) {
  if (!c) return;
  if (c->payload.size() == count)
    c->complete = true;  // read as far as the ROM reads, whatever follows
  else
    c = read_counted_copy(waves, rules, *c, count);
}

bool header_typed(uint8_t type) {
  return type >= kTypeBasic && type <= kTypeEndOfTape && type != kTypeSeqBlock;
}

// A copy longer than a header whose first 192 bytes are one, as the ROM reads it while it
// looks for a header: those bytes, the next as the checksum, and nothing after them.
std::optional<RomCopy> cut_to_header(const RomCopy& c) {
  if (c.payload.size() <= kHeaderBlockSize || !header_typed(c.payload[0])) return std::nullopt;
  RomCopy cut = c;
  cut.payload.resize(kHeaderBlockSize);
  cut.checksum = c.payload[kHeaderBlockSize];
  std::erase_if(cut.bad_positions, [](uint32_t p) { return p > kHeaderBlockSize; });
  uint32_t dropped = uint32_t(c.bad_positions.size() - cut.bad_positions.size());
  cut.bad_bytes -= std::min(cut.bad_bytes, dropped);
  uint8_t x = 0;
  for (uint8_t v : cut.payload)
    x ^= v;
  cut.checksum_ok = cut.bad_bytes == 0 && x == cut.checksum;
  cut.complete = true;
  return cut;
}

// Where the ROM looks for a header, a copy that a blind spot made longer at its end is read
// to the header's fixed length, where its checksum then holds: a split wave must not turn a
// header into data.
void fit_header_length(RomBlock& b) {
  for (std::optional<RomCopy>* copy : {&b.first, &b.repeat}) {
    if (!*copy) continue;
    std::optional<RomCopy> cut = cut_to_header(**copy);
    if (cut && cut->good()) *copy = std::move(cut);
  }
}

// The ROM reads a program's data after its header; anything else it reads as a header.
bool opens_program(const RomBlock& b) {
  return header_shaped(b.payload) && (b.payload[0] == kTypeBasic || b.payload[0] == kTypeProgram);
}

}  // namespace

std::vector<RomBlock> pair_copies(std::vector<RomCopy> copies, std::span<const uint64_t> waves,
                                  const RomFormatRules& rules) {
  std::vector<RomBlock> blocks;
  TedByteCount counter;
  bool expect_data = false;
  for (size_t i = 0; i < copies.size(); ++i) {
    RomBlock b;
    if (copies[i].kind == CopyKind::first) {
      b.first = std::move(copies[i]);
      if (i + 1 < copies.size() && copies[i + 1].kind == CopyKind::repeat)
        b.repeat = std::move(copies[++i]);
    } else {
      b.repeat = std::move(copies[i]);
    }
    if (rules.reads_by_count) {
      if (std::optional<size_t> count = counter.count_for(b)) {
        read_to_count(b.first, waves, rules, *count);
        read_to_count(b.repeat, waves, rules, *count);
      }
    }
    if (!rules.reads_by_count && !expect_data) fit_header_length(b);
    if (b.first && b.repeat) compare_copies(b);
    if (b.first)
      mend(b);
    else
      b.payload = b.repeat->payload;
    if (rules.reads_by_count) counter.after(b);
    expect_data = opens_program(b);
    blocks.push_back(std::move(b));
  }
  return blocks;
}

bool header_shaped(const std::vector<uint8_t>& payload) {
  return payload.size() == kHeaderBlockSize && header_typed(payload[0]);
}

namespace {

// Where the ROM looks for a header, a block that does not load is one where a copy starts
// as a header does and holds at least its 192 bytes (a header's payload is then those): the
// damage that keeps it from loading must not also make it data.
bool header_block(RomBlock& b) {
  if (header_shaped(b.payload)) return true;
  if (b.loads) return false;
  for (const std::optional<RomCopy>* c : {&b.first, &b.repeat}) {
    if (*c && (*c)->payload.size() >= kHeaderBlockSize && header_typed((*c)->payload[0])) {
      b.payload.assign((*c)->payload.begin(), (*c)->payload.begin() + long(kHeaderBlockSize));
      return true;
    }
  }
  return false;
}

RomFileEntry header_entry(const RomBlock& b, size_t index) {
  RomFileEntry e;
  const std::vector<uint8_t>& p = b.payload;
  e.type = p[0];
  // Addresses are stored low byte first: 01 08 gives 0x0801.
  e.start = uint16_t(p[1] | p[2] << 8);
  e.end = uint16_t(p[3] | p[4] << 8);
  std::copy(p.begin() + 5, p.begin() + 5 + long(kFileNameSize), e.name.begin());
  e.header = index;
  e.kind = e.type == kTypeSeqHeader   ? RomFileEntry::Kind::seq
           : e.type == kTypeEndOfTape ? RomFileEntry::Kind::end_of_tape
                                      : RomFileEntry::Kind::program;
  return e;
}

size_t program_size(const RomFileEntry& e) {
  // The end is exclusive, and the cast wraps at 16 bits: 0xF000 to 0x0000 is 0x1000 bytes.
  return size_t(uint16_t(e.end - e.start));
}

void judge(RomFileEntry& e, const std::vector<RomBlock>& blocks) {
  // Without a header the file is not good, however well its data loads.
  bool good = e.header && blocks[*e.header].loads;
  for (size_t d : e.data)
    good = good && blocks[d].loads;
  if (e.kind == RomFileEntry::Kind::program) {
    const RomBlock* data = e.data.empty() ? nullptr : &blocks[e.data[0]];
    e.data_size_ok = data && data->payload.size() == program_size(e);
    // The TED reads a block by its count, so its short blocks never load.
    e.short_block = data && data->loads && data->payload.size() < program_size(e);
    // A block shorter than the header says still passes if it loads; a longer one does not.
    good = good && (e.data_size_ok || e.short_block);
  }
  if (e.kind == RomFileEntry::Kind::seq) good = good && !e.data.empty();
  e.good = good;
}

}  // namespace

std::vector<RomFileEntry> group_files(std::vector<RomBlock>& blocks) {
  std::vector<RomFileEntry> files;
  // The file whose data may still follow.
  std::optional<size_t> open;
  for (size_t i = 0; i < blocks.size(); ++i) {
    RomBlock& b = blocks[i];
    if (open) {
      RomFileEntry& f = files[*open];
      // A program's data comes right after its header, whatever it holds, unless it is
      // shaped like a header and the program is not header-sized.
      if (f.kind == RomFileEntry::Kind::program && f.data.empty() &&
          (!header_shaped(b.payload) || program_size(f) == kHeaderBlockSize)) {
        b.kind = BlockKind::data;
        f.data.push_back(i);
        open.reset();
        continue;
      }
      if (f.kind == RomFileEntry::Kind::seq && b.payload.size() == kHeaderBlockSize &&
          b.payload[0] == kTypeSeqBlock) {
        b.kind = BlockKind::seq_data;
        f.data.push_back(i);
        continue;
      }
      open.reset();
    }
    if (header_block(b)) {
      b.kind = BlockKind::header;
      files.push_back(header_entry(b, i));
      if (files.back().kind != RomFileEntry::Kind::end_of_tape) open = files.size() - 1;
      continue;
    }
    b.kind =
        b.payload.size() == kHeaderBlockSize && !b.payload.empty() && b.payload[0] == kTypeSeqBlock
            ? BlockKind::seq_data
            : BlockKind::data;
    RomFileEntry e;
    e.kind = RomFileEntry::Kind::headerless;
    e.data.push_back(i);
    files.push_back(e);
  }
  for (RomFileEntry& f : files)
    judge(f, blocks);
  return files;
}

size_t TapeReport::bad_files() const {
  return size_t(
      std::count_if(files.begin(), files.end(), [](const RomFileEntry& f) { return !f.good; }));
}

}  // namespace dubrec

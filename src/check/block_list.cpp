/*
 * Builds blocks from scanned copies, then files from blocks. pair_copies joins a first copy with
 * its repeat, rereads both to the ROM's count where the format asks for it, compares them and
 * mends the first. group_files then walks the blocks in tape order, remembering one file that may
 * still take data, and judges the files at the end. It relies on the payload and the loads result
 * that pair_copies left in each block.
 */
#include "check/block_list.h"

#include <algorithm>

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
void mend(RomBlock& b) {
  const RomCopy& f = *b.first;
  b.payload = f.payload;
  if (f.good()) {
    b.loads = true;
    return;
  }
  // Without unread positions there is nothing to take from the repeat, even if the checksum is
  // wrong.
  if (!b.repeat || f.bad_positions.empty() || f.bad_positions.size() > kMaxMendedBytes) return;
  const RomCopy& r = *b.repeat;
  // Positions match between the copies only when both have the same length.
  if (r.payload.size() != f.payload.size()) return;
  uint8_t checksum = f.checksum;
  for (uint32_t p : f.bad_positions) {
    if (is_bad(r, p)) return;
    // With a payload of 192 bytes, position 192 is the checksum itself, which then comes from the
    // repeat too.
    if (p < b.payload.size())
      b.payload[p] = r.payload[p];
    else
      checksum = r.checksum;
  }
  uint8_t x = 0;
  for (uint8_t v : b.payload)
    x ^= v;
  // The mended bytes count only if their XOR gives the checksum.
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

}  // namespace

std::vector<RomBlock> pair_copies(std::vector<RomCopy> copies, std::span<const uint64_t> waves,
                                  const RomFormatRules& rules) {
  std::vector<RomBlock> blocks;
  TedByteCount counter;
  for (size_t i = 0; i < copies.size(); ++i) {
    RomBlock b;
    if (copies[i].kind == CopyKind::first) {
      b.first = std::move(copies[i]);
      // Taking the repeat moves `i` past it, so that it does not make a second block.
      if (i + 1 < copies.size() && copies[i + 1].kind == CopyKind::repeat)
        b.repeat = std::move(copies[++i]);
    } else {
      b.repeat = std::move(copies[i]);
    }
    // Rereading can change the payloads and bad positions, so it comes before the comparison and
    // the mending.
    if (rules.reads_by_count) {
      if (std::optional<size_t> count = counter.count_for(b)) {
        read_to_count(b.first, waves, rules, *count);
        read_to_count(b.repeat, waves, rules, *count);
      }
    }
    if (b.first && b.repeat) compare_copies(b);
    if (b.first)
      mend(b);
    else
      b.payload = b.repeat->payload;
    // The counter is told of the block only once its payload is settled, ready for the next
    // block's count.
    if (rules.reads_by_count) counter.after(b);
    blocks.push_back(std::move(b));
  }
  return blocks;
}

bool header_shaped(const std::vector<uint8_t>& payload) {
  // The size test comes first, so that an empty payload is never indexed.
  return payload.size() == kHeaderBlockSize && payload[0] >= kTypeBasic &&
         payload[0] <= kTypeEndOfTape && payload[0] != kTypeSeqBlock;
}

namespace {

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
    // An index rather than a pointer, because push_back may move the files.
    if (open) {
      RomFileEntry& f = files[*open];
      // A program's data comes right after its header, whatever it holds, unless it is
      // shaped like a header and the program is not header-sized.
      if (f.kind == RomFileEntry::Kind::program && f.data.empty() &&
          (!header_shaped(b.payload) || program_size(f) == kHeaderBlockSize)) {
        b.kind = BlockKind::data;
        f.data.push_back(i);
        // A program takes one data block only, while a SEQ file stays open for more.
        open.reset();
        continue;
      }
      if (f.kind == RomFileEntry::Kind::seq && b.payload.size() == kHeaderBlockSize &&
          b.payload[0] == kTypeSeqBlock) {
        b.kind = BlockKind::seq_data;
        f.data.push_back(i);
        continue;
      }
      // The block did not fit the open file, so that file is closed and the block is sorted afresh
      // below.
      open.reset();
    }
    if (header_shaped(b.payload)) {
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
  // Judged last, when each file has all its data blocks.
  for (RomFileEntry& f : files)
    judge(f, blocks);
  return files;
}

size_t TapeReport::bad_files() const {
  return size_t(
      std::count_if(files.begin(), files.end(), [](const RomFileEntry& f) { return !f.good; }));
}

}  // namespace dubrec

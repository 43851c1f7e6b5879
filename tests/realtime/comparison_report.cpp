/*
 * Renders a finished comparison as text in a fixed order. comparison_report collects the lines in
 * one Lines object: pulse figures first, then the mark figures, then the ROM blocks through
 * add_rom. Some keys appear only when there is something to report, so a reader must look keys up
 * by name and cope with absent ones.
 */
#include "realtime/comparison_report.h"

#include <algorithm>
#include <cstdio>

namespace dubrec::realtime {
namespace {

class Lines {
 public:
  void add(const std::string& key, const std::string& value) { text_ += key + "=" + value + "\n"; }
  void add(const std::string& key, size_t value) { add(key, std::to_string(value)); }
  // `format` must take exactly one double. Text beyond 39 characters is cut off, not written past
  // the buffer.
  void add(const std::string& key, double value, const char* format) {
    char s[40];
    std::snprintf(s, sizeof s, format, value);
    add(key, std::string(s));
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A linear search that ignores position, so two recorded copies can both match one source block.
// An empty source matches nothing.
bool same_block_on(const RomBlocks& tape, const RomBlock& block) {
  for (const RomBlock& b : tape.blocks)
    if (b == block) return true;
  return false;
}

void add_rom(Lines& out, const TapeComparison& c) {
  out.add("rom_source_blocks", c.source_rom.blocks.size());
  out.add("rom_source_good",
          size_t(std::count_if(c.source_rom.blocks.begin(), c.source_rom.blocks.end(),
                               [](const RomBlock& b) { return b.checksum_ok; })));
  out.add("rom_blocks", c.recorded_rom.blocks.size());
  // Both totals are gathered while the blocks are written, so their lines follow the per-block
  // lines. Keys count from zero: the first block gives rom.0.copy, rom.0.bytes and so on.
  size_t good = 0, as_source = 0;
  for (size_t i = 0; i < c.recorded_rom.blocks.size(); ++i) {
    const RomBlock& b = c.recorded_rom.blocks[i];
    bool same = same_block_on(c.source_rom, b);
    good += b.checksum_ok;
    as_source += same;
    std::string key = "rom." + std::to_string(i) + ".";
    out.add(key + "copy", b.repeat ? "repeat" : "first");
    out.add(key + "bytes", b.data.size());
    out.add(key + "checksum", b.checksum_ok ? "good" : "bad");
    out.add(key + "as_source", same ? "yes" : "no");
  }
  out.add("rom_good", good);
  out.add("rom_as_source", as_source);
  out.add("rom_read_errors", c.recorded_rom.read_errors);
}

}  // namespace

std::string comparison_report(const TapeComparison& c, const MarkCheck* marks) {
  Lines out;
  out.add("waves", c.waves == Waves::full ? "full" : "half");
  out.add("source_pieces", c.source_pieces);
  out.add("recorded_pulses", c.recorded_pulses);
  out.add("leading_pulses", c.leading);
  out.add("trailing_pulses", c.trailing);
  out.add("source_edges_before", c.source_edges_before);
  out.add("source_edges_after", c.source_edges_after);
  out.add("compared", c.compared);
  out.add("exact", c.exact);
  out.add("off_by_1", c.off_by_1);
  out.add("off_by_2_or_more", c.off_by_more);
  out.add("off_by_3_or_more", c.off_by_more_than_2);
  out.add("worst_units", c.worst, "%+.1f");
  // Tests the unrounded value: a worst of 0.04 prints as +0.0 and still names its pulse. At
  // exactly zero no pulse stands out, and start_s is not indexed.
  if (c.worst != 0) {
    out.add("worst_pulse", c.worst_pulse);
    out.add("worst_time_s", c.start_s[c.worst_pulse], "%.6f");
  }
  out.add("missing", c.missing);
  out.add("extra", c.extra);
  out.add("resyncs", c.resyncs);
  size_t errors = size_t(std::count(c.error.begin(), c.error.end(), true));
  out.add("errors", errors);
  // Without a check these keys are left out altogether, which keeps "not checked" distinct from a
  // count of zero.
  if (marks) {
    out.add("marks", marks->marks);
    out.add("marked_errors", marks->marked_errors);
    out.add("unmarked_errors", marks->unmarked_errors);
    // The optional is empty when no unmarked error was found; it must be tested before it serves
    // as an index into start_s.
    if (marks->first_unmarked) {
      out.add("first_unmarked_pulse", *marks->first_unmarked);
      out.add("first_unmarked_time_s", c.start_s[*marks->first_unmarked], "%.6f");
    }
    out.add("marks_on_good_pulses", marks->marks_on_good);
    out.add("understated_marks", marks->understated);
  }
  add_rom(out, c);
  return out.text();
}

}  // namespace dubrec::realtime

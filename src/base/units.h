// Numbers that mean something, in one place: timer, TAP units, screen.
#pragma once

#include <cstdint>

namespace dubrec {

// 8254 timer channel 0 input clock, ticks per second.
inline constexpr uint32_t kTimerHz = 1193182;
// Half of kTimerHz: added before the division so that TAP values round to nearest.
inline constexpr uint32_t kTimerHalfHz = 596591;
// One full turn of the 16-bit down-counter.
inline constexpr uint32_t kTimerTurn = 65536;
// An interval longer than this many ticks belongs to a gap (it ends at a wrap marker).
inline constexpr uint32_t kGapTicks = 0xFEFF;
// Low byte of a wrap marker; an edge stored right after a marker gets kAfterMarkerLow.
inline constexpr uint8_t kMarkerLow = 0xFF;
inline constexpr uint8_t kAfterMarkerLow = 0xFE;

// Timer ports.
inline constexpr uint16_t kTimerCommandPort = 0x43;
inline constexpr uint16_t kTimerChannel0Port = 0x40;
inline constexpr uint16_t kSystemControlPort = 0x61;
inline constexpr uint8_t kTimerModeRateGenerator = 0x34;  // ch 0, lo/hi byte, mode 2, binary
inline constexpr uint8_t kTimerLatchChannel0 = 0x00;
inline constexpr uint64_t kNsPerSecond = 1000000000;

// A gap longer than this between two timer readings of a capture means the capture loop
// did not run for a while (the machine was busy elsewhere): an edge in it may be late.
inline constexpr uint64_t kStallThresholdNs = 100000;

// Parallel port register offsets from the base.
inline constexpr uint16_t kStatusOffset = 1;
inline constexpr uint16_t kControlOffset = 2;
// Ports a parallel port occupies from its base: data, status, control.
inline constexpr unsigned kParallelPortSpan = 3;

// Number of LPT ports the BIOS table lists.
inline constexpr int kLptCount = 4;

// TAP file.
inline constexpr int kTapHeaderSize = 20;
inline constexpr int kTapLengthOffset = 16;
inline constexpr int64_t kTapRecordMaxCycles = 0xFFFFFF;
inline constexpr int64_t kTapV0ZeroUnits = 2500;  // one v0 zero byte per started 2500 units
// TAP values up to this one are single data bytes; larger ones are long pulses.
inline constexpr int64_t kTapMaxPulseByte = 255;
// Target cycles per TAP unit: long-pulse records count cycles.
inline constexpr int64_t kCyclesPerTapUnit = 8;
// The platform byte that selects the C16 signature.
inline constexpr int32_t kPlatformC16 = 2;

// Graphics screen.
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kScreenColors = 16;
inline constexpr int kGraphWidth = 256;  // columns 0..255: TAP values
inline constexpr int kTextColumn = 322;
inline constexpr int kRecordingTextY = 100;
inline constexpr int kResultTextY = 200;
inline constexpr int kBufferFullTextY = 250;
inline constexpr int kPressKeyTextY = 300;
// The tape check's summary after a recording, below the other texts.
inline constexpr int kCheckTextY = 350;
// The head figures while a tape plays: below every other text, one character cell clear of
// the graph, and as long as the screen leaves room for.
inline constexpr int kHeadFiguresX = kGraphWidth + 8;
inline constexpr int kHeadFiguresY = 400;
inline constexpr int kHeadFiguresLength = (kScreenWidth - kHeadFiguresX) / 8;
inline constexpr int kColorBlack = 0;
inline constexpr int kColorGreen = 2;

// Capture buffer sizes: n MB for n in 1..128.
inline constexpr uint32_t kMegabyte = 1048576;
inline constexpr uint32_t kMaxBufferMegabytes = 128;

// The most passes of one tape in one run (-p).
inline constexpr int32_t kMostPasses = 9;

// The longest dry run of the timing, in seconds.
inline constexpr int32_t kMaxDryRunSeconds = 3600;

// Fixed text buffers of the run.
inline constexpr int kTextBufferSize = 100;

}  // namespace dubrec

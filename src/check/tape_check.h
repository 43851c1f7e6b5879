// The tape check: what the ROM loader would find on a tape. Its input is the pulses of a
// TAP file or of a recording, in cycles; it knows nothing of files, ports or timers. It
// finds the blocks of the Commodore ROM format (C64, VIC-20, C16/Plus4), pairs each first
// copy with its repeat, groups the blocks into files, measures the three wave classes and
// lists the stretches it does not recognise (turbo loaders and the like).
//
// In the stretches the ROM blocks leave over, the turbo scanner (turbo/scan.h) finds the
// blocks of the common turbo loaders (the C64's, and the Turbo Tape of the C16 and the
// VIC-20).
//
// The tape is read in each of a list of readings (tape_check.cpp): the ROM rules of the
// platform the TAP header names, and where those find no block, of the other platforms
// (files whose header names the wrong machine are common); half waves joined into full
// waves from the file's first entry or from its second. One merit chooses among them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "check/rom_format.h"
#include "check/turbo/block.h"

namespace dubrec {

struct PulseTrain {
  std::span<const uint64_t> pulses;  // cycles of `clock_hz`
  uint32_t clock_hz = 985248;
  uint8_t platform = 0;     // as the TAP header's: 0 C64, 1 VIC-20, 2 C16/Plus4
  bool half_waves = false;  // each pulse is a half wave (TAP version 2)
};

enum class CopyKind : uint8_t { first, repeat };

// What follows a copy's last byte on tape.
enum class CopyEnd : uint8_t {
  none,      // nothing the format writes there: a pause, noise, the tape's end, more bytes
  end_mark,  // the end mark of the machine's ROM
  marker,    // a byte marker (long, medium) and then the trailer, as some encoders end a
             // TED block
};

// One copy of a block as read. Times are cycles from the start of the tape. Wave indices
// count full waves (two half waves are one).
struct RomCopy {
  CopyKind kind = CopyKind::first;
  size_t pilot_waves = 0;         // the short waves right before the copy
  size_t first_wave = 0;          // the copy's first byte marker
  size_t end_wave = 0;            // just past its end mark (or where it broke off)
  uint64_t pilot_cycles = 0;      // where its pilot starts
  double pilot_short_cycles = 0;  // the pilot's mean wave, from which the classes are drawn
  uint64_t start_cycles = 0;      // where its first marker starts
  uint64_t end_cycles = 0;        // where it ends
  std::vector<uint8_t> payload;   // between countdown and checksum; a byte that did not read is 0
  uint8_t checksum = 0;
  // Indices into payload of the bytes that did not read; payload.size() stands for the
  // checksum byte. Bytes of the countdown that did not read count in bad_bytes only.
  std::vector<uint32_t> bad_positions;
  uint32_t bad_bytes = 0;           // bytes that did not read: framing, parity, lost waves
  uint32_t read_errors = 0;         // waves inside the copy that fit no class
  uint64_t first_error_cycles = 0;  // where the first bad byte starts (when bad_bytes > 0)
  bool countdown_ok = false;        // the full countdown, every byte read
  bool checksum_ok = false;         // every byte read and the XOR of the payload is the checksum
  CopyEnd end = CopyEnd::none;
  // Every byte the ROM reads is there: up to the end mark (C64, VIC-20), or as many as the
  // block holds (TED, whose ROM never looks for an end mark). false: cut off.
  bool complete = false;
  bool good() const { return bad_bytes == 0 && checksum_ok && complete; }
};

enum class BlockKind : uint8_t { header, data, seq_data };

// Header block layout: [0] type, [1-2] start, [3-4] end (one past the last byte), [5-20]
// the name, padded with spaces.
inline constexpr size_t kHeaderBlockSize = 192;
inline constexpr size_t kFileNameSize = 16;
enum FileType : uint8_t {
  kTypeBasic = 1,
  kTypeSeqBlock = 2,
  kTypeProgram = 3,
  kTypeSeqHeader = 4,
  kTypeEndOfTape = 5
};

struct RomBlock {
  std::optional<RomCopy> first, repeat;
  BlockKind kind = BlockKind::data;
  bool repeat_agrees = false;    // both there, same size, same bytes where both read
  uint32_t differing_bytes = 0;  // where both read and differ, plus the size difference
  // As the ROM reads it: the first copy, its unread bytes (at most 30) taken from the
  // repeat, the checksum over the result. `loads` when that checksum holds.
  std::vector<uint8_t> payload;
  bool loads = false;
  const RomCopy& any_copy() const { return first ? *first : *repeat; }
};

struct RomFileEntry {
  enum class Kind : uint8_t { program, seq, end_of_tape, headerless };
  Kind kind = Kind::program;
  uint8_t type = 0;
  uint16_t start = 0, end = 0;
  std::array<uint8_t, kFileNameSize> name{};
  std::optional<size_t> header;  // index into TapeReport::blocks
  std::vector<size_t> data;      // indices into TapeReport::blocks
  bool data_size_ok = true;      // a program's data is end - start bytes long
  // A program's data is shorter than end - start, and its checksum holds. The C64's ROM
  // loads such a block (a loader's boot block may overwrite the vectors and take over
  // before the size is ever looked at), so it counts as loading.
  bool short_block = false;
  bool good = false;  // header and all data load
};

struct ClassFigure {
  uint64_t count = 0;
  double centre_cycles = 0;  // mean
  double spread_cycles = 0;  // standard deviation
};

struct HistogramPeak {
  double units = 0;  // TAP units (8 cycles)
  double share = 0;  // of the stretch's waves, 0..1
};

struct UnknownStretch {
  uint64_t start_cycles = 0, end_cycles = 0;
  size_t waves = 0;
  std::vector<HistogramPeak> peaks;  // the strongest, by length
};

// What the check makes of a tape as a whole; dubrec-check's exit code follows it.
enum class TapeVerdict : uint8_t {
  loads,          // every file and turbo block found loads, and the file holds its pulses
                  // as it should (the unknown stretches are not checked: nothing found
                  // there counts either way)
  nothing_found,  // no block of the ROM format, and none of a turbo format
  fails,          // a file or a turbo block does not load, or the TAP file is at fault
};

struct TapeReport {
  const RomFormatRules* rules = &kC64Rules;  // the rules the blocks were read with
  uint8_t header_platform = 0;               // the TAP header's platform byte
  uint32_t clock_hz = 0;
  bool half_waves = false;  // read as half waves joined into full waves
  // Which half wave the first full wave starts with: 0 the file's first, 1 its second
  // (the first then is a wave of its own). Only for half_waves.
  int pairing = 0;
  // The pulses were given as full waves but only read as half waves: a recording that
  // stored both edges in a file whose version says full waves.
  bool half_waves_in_full_wave_file = false;
  size_t waves = 0;
  uint64_t total_cycles = 0;
  // Short, medium, long: of the waves in the blocks found (pilots included), or, when
  // none was found, of the strongest histogram peaks near the format's lengths.
  std::array<ClassFigure, 3> classes{};
  bool classes_from_blocks = false;
  std::vector<RomBlock> blocks;
  std::vector<RomFileEntry> files;
  // In tape order; each names the ROM file before it, if any (the boot of its loader).
  std::vector<TurboBlock> turbo;
  std::vector<UnknownStretch> unknown;
  size_t stray_waves = 0;  // in bits of noise too short to list

  size_t bad_files() const;
  size_t bad_turbo_blocks() const;
  // The tape time of the unknown stretches, which no check has looked into, and its share of
  // the whole tape (0..1).
  uint64_t unknown_cycles() const;
  double unknown_share() const;
  // The header names another machine than the one whose rules read the blocks.
  bool platform_from_pulses() const { return rules != &rules_for_platform(header_platform); }
  // A C64 or VIC-20 file whose half waves only read when paired from the second entry: it
  // starts with a high half, and emulators and other tools, which pair from the first, find
  // nothing in it. (Half waves in a full-wave file are a fault of their own, whatever
  // their pairing; a TED dipole's halves are alike, and such files are not judged.)
  bool pairing_fault() const {
    return half_waves && pairing != 0 && rules->format == RomFormat::cbm &&
           !half_waves_in_full_wave_file;
  }
  // The TAP file holds its pulses in a form other tools do not read right.
  bool file_fault() const { return half_waves_in_full_wave_file || pairing_fault(); }
  TapeVerdict verdict() const;
};

TapeReport check_tape(const PulseTrain& train);

// A copy's tape time in seconds.
inline double seconds_at(uint64_t cycles, uint32_t clock_hz) {
  return clock_hz ? double(cycles) / double(clock_hz) : 0.0;
}

}  // namespace dubrec

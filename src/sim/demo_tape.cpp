#include "sim/demo_tape.h"

#include <string_view>

#include "sim/rom_tape_encoder.h"

namespace dubrec {
namespace {

constexpr uint8_t kTokenPrint = 0x99;
constexpr uint8_t kTokenGoto = 0x89;

// Appends one BASIC line: link to the next line, line number, text, terminating zero.
// The link is the address right after this line's zero.
void basic_line(std::vector<uint8_t>& prog, uint16_t number, const std::vector<uint8_t>& text) {
  uint16_t next = uint16_t(kBasicStart + prog.size() + 2 + 2 + text.size() + 1);
  prog.push_back(uint8_t(next));
  prog.push_back(uint8_t(next >> 8));
  prog.push_back(uint8_t(number));
  prog.push_back(uint8_t(number >> 8));
  prog.insert(prog.end(), text.begin(), text.end());
  prog.push_back(0);
}

std::vector<uint8_t> text_bytes(uint8_t token, std::string_view rest) {
  std::vector<uint8_t> t;
  t.reserve(1 + rest.size());
  t.push_back(token);
  for (char c : rest)
    t.push_back(uint8_t(c));  // upper-case ASCII is PETSCII here
  return t;
}

}  // namespace

std::vector<uint8_t> demo_program() {
  std::vector<uint8_t> prog;
  basic_line(prog, 10, text_bytes(kTokenPrint, " \"HELLO FROM DUBREC\""));
  basic_line(prog, 20, text_bytes(kTokenGoto, " 10"));
  prog.push_back(0);  // the zero link that ends the program
  prog.push_back(0);
  return prog;
}

TapeSignal demo_tape() {
  std::vector<uint8_t> prog = demo_program();
  uint16_t end = uint16_t(kBasicStart + prog.size());
  RomTapeEncoder tape;
  tape.block(kRomHeaderPilot, rom_header_block(kRomFileTypeBasic, kBasicStart, end, kDemoName));
  tape.block(kRomDataPilot, prog);
  return {tape.pulses(), kTapClockHz[0][0], false};
}

}  // namespace dubrec

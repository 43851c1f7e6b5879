// standin-tape: writes the tapes of the real-time runs as TAP files.
#include <cstdio>
#include <string>

#include "realtime/standin_tapes.h"
#include "sim/demo_tape.h"

int main(int argc, char** argv) {
  using namespace dubrec;
  // With the wrong number of arguments the name stays empty, matches no tape and falls through to
  // the usage text, so argv[2] below is read only when it exists.
  std::string which = argc == 3 ? argv[1] : "";
  TapeSignal tape;
  if (which == "demo")
    tape = demo_tape();
  else if (which == "short")
    tape = realtime::short_rom_tape();
  else if (which == "medium")
    tape = realtime::medium_rom_tape();
  else if (which == "long")
    tape = realtime::long_rom_tape();
  else {
    std::fprintf(stderr,
                 "usage: standin-tape demo|short|medium|long FILE.TAP\n"
                 "  demo   the built-in demo tape (about 18 s)\n"
                 "  short  a pilot and one block (about 3 s)\n"
                 "  medium a pilot and a longer block (about 6 s)\n"
                 "  long   two files with headers (about 2.5 min)\n");
    // No file has been touched at this point; 64 marks a wrong call, 2 below a tape that could not
    // be written.
    return 64;
  }
  std::string error = realtime::write_tap_v1(argv[2], tape);
  if (!error.empty()) {
    std::fprintf(stderr, "standin-tape: %s\n", error.c_str());
    return 2;
  }
  return 0;
}

// The head figures while the tape plays (head_meter.h): one line on the screen, below the
// status texts, and the same on the console where that is a terminal and no window shows
// the screen (one line, rewritten in place). A console that is no terminal gets nothing.
//
// A thread of its own watches each capture, from before its timing window opens until it
// has ended: it looks at what the capture has stored a few times a second, and measures
// and draws only there. The capture loop does nothing for it but publish its write
// position. The thread keeps off the CPU the capture is pinned to, and on its other CPUs
// runs at the lowest priority there is, so that it never takes that CPU from it; where it
// has no other CPU (a PC with one), it runs beside the capture at the ordinary priority, so
// that its figures keep coming. Every signal is blocked in it, so that Ctrl-C stays the
// program thread's. After the capture the program thread takes in the rest and shows the
// last figures, which stay on the screen.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/blind_spot.h"
#include "flow/head_meter.h"

namespace dubrec {

class HeadWatch {
 public:
  // TAP units per second and the TAP platform byte of the run.
  HeadWatch(uint32_t freq, uint8_t platform) : meter_(freq, platform) {}
  ~HeadWatch() { stop_thread(); }
  HeadWatch(const HeadWatch&) = delete;
  HeadWatch& operator=(const HeadWatch&) = delete;

  // Before a capture into `buffer` whose blind spots go to `spots`, outside the window.
  void capture_begins(const uint8_t* buffer, const BlindSpotLog& spots);
  // The capture returned `end`.
  void capture_ended(const uint8_t* end);

 private:
  void watch();
  void look();
  bool start_meter(const uint8_t* end);
  void show();
  void stop_thread();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;

  // Guarded by mutex_ while the thread runs.
  HeadMeter meter_;
  const uint8_t* buffer_ = nullptr;
  const BlindSpotLog* spots_ = nullptr;
  pthread_t capture_thread_{};  // the one that calls capture_begins and runs the capture
  bool started_ = false;
  bool to_console_ = false;
  bool console_written_ = false;
  bool out_of_memory_ = false;  // no more figures for this capture
};

}  // namespace dubrec

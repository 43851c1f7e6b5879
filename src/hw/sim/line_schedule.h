// The datasette's two lines as the simulated PC sees them: a piecewise-constant function
// of virtual time, given as a list of changes. A test scripts the list by hand; the
// simulated world hands it over in chunks through a LineSource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hw/sim/sim_time.h"

namespace dubrec {

inline constexpr uint8_t kLineLow = 0;
inline constexpr uint8_t kLineHigh = 1;
// The sense pin is pulled low while a key (PLAY) is down.
inline constexpr uint8_t kSenseRunning = kLineLow;
inline constexpr uint8_t kSenseStopped = kLineHigh;

struct LineLevels {
  uint8_t read = kLineHigh;  // kLineLow or kLineHigh
  uint8_t sense = kSenseStopped;
  bool operator==(const LineLevels&) const = default;
};

// From `at` on, until the next change, the lines are at these levels.
struct LineChange {
  SimTime at;
  uint8_t read;
  uint8_t sense;
  bool operator==(const LineChange&) const = default;
};

// The world that drives the lines. fill() writes the next changes, in ascending time and
// not earlier than the last one given, and returns how many (at most `max`). Returning 0
// means "nothing more for now": the lines keep their levels until SimPc::lines_changed().
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual size_t fill(LineChange* out, size_t max) = 0;
};

// A source that plays a fixed list once.
class ScriptedLines : public LineSource {
 public:
  explicit ScriptedLines(std::vector<LineChange> changes) : changes_(std::move(changes)) {}
  size_t fill(LineChange* out, size_t max) override;

 private:
  std::vector<LineChange> changes_;
  size_t next_ = 0;
};

// The lines at the current time, and the next change due. advance() is the slow path and
// runs only when the time of the next change has come.
class LineSchedule {
 public:
  static constexpr size_t kChunk = 4096;

  LineSchedule() : buffer_(kChunk) {}

  const LineLevels& levels() const { return levels_; }
  // Time of the next pending change, kSimNever when none is known.
  SimTime next_change() const { return next_at_; }

  // Applies every change due at or before `now`; returns true when the levels changed.
  bool advance(SimTime now);

  // Sets the levels at once and drops whatever was pending.
  void set_levels(LineLevels levels);
  // Plays `source` from now on (pending changes dropped). Not owned; nullptr detaches.
  void set_source(LineSource* source);
  // Like set_source, with a scripted list owned by the schedule.
  void script(std::vector<LineChange> changes);
  // The source's plans changed: drop the buffered changes and ask it again.
  void refill();

 private:
  void fetch();

  LineLevels levels_;
  std::vector<LineChange> buffer_;
  size_t pos_ = 0, end_ = 0;
  SimTime next_at_ = kSimNever;
  SimTime last_at_ = 0;  // time of the last change fetched, for the ascending check
  LineSource* source_ = nullptr;
  std::unique_ptr<ScriptedLines> owned_script_;
};

}  // namespace dubrec

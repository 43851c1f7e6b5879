// The virtual user and the scenario: keys pressed when the program asks, the tape's
// signal after the lead-in, the stop at the end.
#include "sim/sim_world.h"

#include <gtest/gtest.h>

#include "hw/console.h"

namespace dubrec {
namespace {

constexpr uint16_t kStatus = 0x379;  // C64S: bit 6 read, bit 5 sense (0 = running)

bool running(SimPc&) {
  return (inp(kStatus) & 0x20) == 0;
}

// What the recorders do before the timing window: prompt, wait for STOP, prompt, wait for
// PLAY. Returns the time at which PLAY was seen.
SimTime stop_and_play_dialogue(SimPc& pc) {
  if (running(pc)) console_out("Please <STOP> the tape.\n");
  while (running(pc)) {
  }
  console_out("Press <PLAY> on tape!\n");
  while (!running(pc)) {
  }
  return pc.now();
}

// Polls like a capture and notes every change of the read line and the stop.
struct Watched {
  std::vector<SimTime> edges;
  SimTime stopped = 0;
};
Watched watch_until_stop(SimPc& pc) {
  Watched w;
  uint8_t last = inp(kStatus) & 0x40;
  for (;;) {
    SimTime t = pc.now();
    uint8_t v = inp(kStatus);
    if (v & 0x20) {
      w.stopped = t;
      return w;
    }
    if ((v & 0x40) != last) w.edges.push_back(t);
    last = v & 0x40;
  }
}

class WorldTest : public testing::Test {
 protected:
  void start(TapeSignal tape, Scenario scenario) {
    world_.emplace(std::move(tape), std::move(scenario));
    world_->attach(pc_);
  }
  SimPc pc_;
  StringConsole console_;
  ConsoleSinkScope sink_{console_};
  MachineScope scope_{pc_};
  std::optional<SimWorld> world_;
};

const TapeSignal kThreePulses{{400, 500, 600}, 1000000, false};

TEST_F(WorldTest, UserStopsARunningTapeThenPressesPlay) {
  Scenario s;
  s.running_at_start = true;
  start(kThreePulses, s);
  SimTime play_seen = stop_and_play_dialogue(pc_);
  EXPECT_EQ(console_.out, "Please <STOP> the tape.\nPress <PLAY> on tape!\n");
  ASSERT_TRUE(world_->stop_pressed() && world_->play_pressed());
  // The first access after the prompt sees the key 300 ms later, within one access.
  EXPECT_LT(*world_->stop_pressed() - sim_ms(300), pc_.io_cost() * 2);
  EXPECT_GE(play_seen, *world_->play_pressed());
  EXPECT_LT(play_seen, *world_->play_pressed() + 2 * pc_.io_cost());
  EXPECT_GE(*world_->play_pressed(), *world_->stop_pressed() + sim_ms(300));
}

TEST_F(WorldTest, StoppedTapeGetsOnlyPlayAndTheSignalFollowsTheLeadIn) {
  start(kThreePulses, {});
  SimTime play_seen = stop_and_play_dialogue(pc_);
  EXPECT_EQ(console_.out, "Press <PLAY> on tape!\n");
  EXPECT_FALSE(world_->stop_pressed());
  pc_.delay(500);  // the program's wait
  Watched w = watch_until_stop(pc_);
  SimTime signal = *world_->signal_start();
  EXPECT_EQ(signal, *world_->play_pressed() + sim_ms(1500));
  ASSERT_EQ(w.edges.size(), 7u) << "three full waves: fall and rise each, and the fall that "
                                   "ends the last";
  EXPECT_GE(w.edges[0], signal);
  EXPECT_LT(w.edges[0], signal + pc_.io_cost());
  EXPECT_GT(w.edges[0], play_seen + sim_ms(500)) << "nothing lost in the 500 ms wait";
  EXPECT_EQ(*world_->end_stop(), *world_->signal_end() + sim_ms(500));
  EXPECT_GE(w.stopped, *world_->end_stop());
  EXPECT_LT(w.stopped, *world_->end_stop() + pc_.io_cost());
}

TEST_F(WorldTest, NoSignalAtAllStillStopsAfterLeadInAndTail) {
  Scenario s;
  s.lead_in = sim_ms(200);
  s.tail = sim_ms(100);
  start(TapeSignal{}, s);
  stop_and_play_dialogue(pc_);
  Watched w = watch_until_stop(pc_);
  EXPECT_TRUE(w.edges.empty());
  EXPECT_EQ(*world_->end_stop(), *world_->play_pressed() + sim_ms(300));
  EXPECT_GE(w.stopped, *world_->end_stop());
}

TEST_F(WorldTest, ScriptedStopDuringTheWaitAndASenseGlitch) {
  Scenario s;
  s.sense_after_play = {{sim_ms(200), kSenseStopped},
                        {sim_ms(700), kSenseRunning},
                        {sim_ms(1400), kSenseStopped},
                        {sim_ms(1400) + sim_us(3), kSenseRunning}};
  start(kThreePulses, s);
  stop_and_play_dialogue(pc_);
  SimTime play = *world_->play_pressed();
  pc_.advance(play + sim_ms(250) - pc_.now());
  EXPECT_FALSE(running(pc_)) << "stopped during the 500 ms wait";
  pc_.advance(play + sim_ms(750) - pc_.now());
  EXPECT_TRUE(running(pc_));
  pc_.advance(play + sim_ms(1400) + sim_us(1) - pc_.now());
  EXPECT_FALSE(running(pc_)) << "the glitch";
  pc_.advance(sim_us(3));
  EXPECT_TRUE(running(pc_));
  Watched w = watch_until_stop(pc_);
  EXPECT_EQ(w.edges.size(), 7u) << "the glitch does not move the tape";
}

TEST_F(WorldTest, TapeThatNeverStopsRunsOn) {
  Scenario s;
  s.stop_at_end = false;
  start(kThreePulses, s);
  stop_and_play_dialogue(pc_);
  EXPECT_FALSE(world_->end_stop());
  pc_.advance(sim_seconds(60.0));
  EXPECT_TRUE(running(pc_));
}

}  // namespace
}  // namespace dubrec

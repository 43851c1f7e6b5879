// The stand-in's settings from environment entries: every setting, and every way to get
// one wrong.
#include "realtime/standin_settings.h"

#include <gtest/gtest.h>

#include <functional>

namespace dubrec::realtime {
namespace {

// One environment that must be read without error. The name becomes the end of the test's name, so
// it must be unique and hold only letters, digits and underscores.
struct GoodCase {
  const char* name;
  std::vector<std::string> env;
  // Changes just the fields that the entries should change; the defaults it leaves alone are
  // checked as well.
  std::function<void(StandinSettings&)> expect;  // applied to the defaults
};

class StandinSettingsGood : public testing::TestWithParam<GoodCase> {};

TEST_P(StandinSettingsGood, AreRead) {
  StandinSettingsResult r = read_standin_settings(GetParam().env);
  // Stops the test here on an error, since the settings may then be half filled and comparing them
  // would only add noise.
  ASSERT_EQ(r.error, "");
  StandinSettings want;
  GetParam().expect(want);
  // Compares whole structs through the defaulted operator==, so a setting that also disturbed
  // another field would fail, and a field added to the struct is covered without a change here.
  EXPECT_EQ(r.settings, want);
}

// The cases pair accepted forms with the values they must yield. others_ignored has near misses of
// the prefix: DUBREC_STANDIN lacks the final underscore, and XDUBREC_STANDIN_LPT=9 has the prefix
// one character in, so its 9, which LPT would refuse, is not looked at. base_without_0x and
// memory_mapped_base give plain hex digits, the second beyond 16 bits. real_time_allowed expects
// the plain defaults, because allowed is the default. last_one_counts gives LPT twice: both are
// stored in order, so 4 replaces 2.
INSTANTIATE_TEST_SUITE_P(
    Env, StandinSettingsGood,
    testing::Values(
        GoodCase{"none", {}, [](StandinSettings&) {}},
        GoodCase{"others_ignored",
                 {"PATH=/bin", "DUBREC_STANDIN", "XDUBREC_STANDIN_LPT=9"},
                 [](StandinSettings&) {}},
        GoodCase{"tape_and_report",
                 {"DUBREC_STANDIN_TAPE=a b.tap", "DUBREC_STANDIN_REPORT=/tmp/r=1"},
                 [](StandinSettings& s) {
                   // Blanks inside a value are kept as they are.
                   s.tape_path = "a b.tap";
                   // The value holds an equals sign itself, so this fails if the entry is split
                   // anywhere but at the first one.
                   s.report_path = "/tmp/r=1";
                 }},
        GoodCase{"cable_xe1541",
                 {"DUBREC_STANDIN_CABLE=xe1541"},
                 [](StandinSettings& s) { s.cable = 2; }},
        GoodCase{"cable_xa1541",
                 {"DUBREC_STANDIN_CABLE=xa1541"},
                 [](StandinSettings& s) { s.cable = 3; }},
        GoodCase{
            "cable_c64s", {"DUBREC_STANDIN_CABLE=c64s"}, [](StandinSettings& s) { s.cable = 0; }},
        GoodCase{"port",
                 {"DUBREC_STANDIN_LPT=3", "DUBREC_STANDIN_BASE=0x3bc", "DUBREC_STANDIN_READ_NS=0"},
                 [](StandinSettings& s) {
                   s.lpt = 3;
                   // The entry says 0x3bc: the 0x is cut off before parsing, and lower-case digits
                   // are as good as upper-case ones.
                   s.base = 0x3BC;
                   // Zero is a valid access time, whereas LPT, BASE and PASSES refuse it.
                   s.read_ns = 0;
                 }},
        GoodCase{"base_without_0x",
                 {"DUBREC_STANDIN_BASE=E800"},
                 [](StandinSettings& s) { s.base = 0xE800; }},
        GoodCase{"memory_mapped_base",
                 {"DUBREC_STANDIN_BASE=fe9f0000"},
                 [](StandinSettings& s) { s.base = 0xFE9F0000; }},
        GoodCase{"kind_of_port",
                 {"DUBREC_STANDIN_PORT=ack-irq", "DUBREC_STANDIN_IRQ_CPUS=2,5-6"},
                 [](StandinSettings& s) {
                   s.port_kind = "ack-irq";
                   // Kept as text, not parsed into numbers; single CPUs and ranges may be mixed.
                   s.irq_cpus = "2,5-6";
                 }},
        GoodCase{"user",
                 {"DUBREC_STANDIN_REACTION_MS=0", "DUBREC_STANDIN_LEAD_IN_MS=3600000",
                  "DUBREC_STANDIN_TAIL_MS=20", "DUBREC_STANDIN_RUNNING=1"},
                 [](StandinSettings& s) {
                   s.reaction_ms = 0;
                   // The largest number of milliseconds accepted, so the limit itself is inside
                   // the range; the zero above is the other end.
                   s.lead_in_ms = 3600000;
                   s.tail_ms = 20;
                   s.running = true;
                 }},
        GoodCase{"passes",
                 {"DUBREC_STANDIN_PASSES=5", "DUBREC_STANDIN_SPEED_SPREAD=0.35",
                  "DUBREC_STANDIN_START_SPREAD=250", "DUBREC_STANDIN_SEED=18446744073709551615"},
                 [](StandinSettings& s) {
                   s.passes = 5;
                   // 0.35 percent times 10000 ppm per percent.
                   s.speed_spread_ppm = 3500;
                   s.start_spread_ms = 250;
                   // The top of the 64-bit range, one below the number that seed_too_big uses.
                   s.seed = UINT64_MAX;
                 }},
        GoodCase{"real_time_refused",
                 {"DUBREC_STANDIN_REAL_TIME=refused"},
                 [](StandinSettings& s) { s.real_time_refused = true; }},
        GoodCase{
            "real_time_allowed", {"DUBREC_STANDIN_REAL_TIME=allowed"}, [](StandinSettings&) {}},
        GoodCase{"last_one_counts",
                 {"DUBREC_STANDIN_LPT=2", "DUBREC_STANDIN_LPT=4"},
                 [](StandinSettings& s) { s.lpt = 4; }}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  // The whole entry rather than just a value, so that a case can misspell the name or leave out
  // the equals sign.
  std::string entry;
  // Compared in full, so rewording a setting's phrase, adding a row to the table or changing the
  // order of its rows means changing the cases here.
  std::string error;  // the whole message
};

class StandinSettingsBad : public testing::TestWithParam<BadCase> {};

TEST_P(StandinSettingsBad, AreRefusedWithWhatTheyWant) {
  // A good setting before the bad one does not hide it.
  StandinSettingsResult r = read_standin_settings({"DUBREC_STANDIN_LPT=2", GetParam().entry});
  // The settings are not compared, since after an error they hold no usable result.
  EXPECT_EQ(r.error, GetParam().error);
}

// Many cases sit right beside a limit: 1000001 for READ_NS, 0 and 5 for LPT, 3600001 for TAIL_MS,
// and 1000000000000 in hex, one above the highest BASE. Others are texts that strtoull or strtod
// alone would let through: +5, a blank before 300, -1 and nan. Trailing characters are caught by
// the end pointer, as in 1500ms, 1% and 0x10, where base 10 stops at the x. cable_case shows that
// upper case matters in names. 3- fails for ending on a dash. report_without_value has no equals
// sign and is refused as an empty file name.
INSTANTIATE_TEST_SUITE_P(
    Env, StandinSettingsBad,
    testing::Values(
        BadCase{"unknown", "DUBREC_STANDIN_CABEL=xe1541",
                "dubrec-standin: unknown setting DUBREC_STANDIN_CABEL (the settings are "
                "DUBREC_STANDIN_{TAPE, CABLE, READ_NS, LPT, BASE, PORT, IRQ_CPUS, REACTION_MS, "
                "LEAD_IN_MS, "
                "TAIL_MS, RUNNING, PASSES, SPEED_SPREAD, START_SPREAD, SEED, REAL_TIME, REPORT})"},
        BadCase{"empty_tape", "DUBREC_STANDIN_TAPE=",
                "dubrec-standin: DUBREC_STANDIN_TAPE wants a TAP file name, not ''"},
        BadCase{"x1541", "DUBREC_STANDIN_CABLE=x1541",
                "dubrec-standin: DUBREC_STANDIN_CABLE wants c64s, xe1541 or xa1541 (the X1541 is "
                "read on control pins, which takes direct port I/O, and the stand-in serves "
                "ppdev only), not 'x1541'"},
        BadCase{"cable_case", "DUBREC_STANDIN_CABLE=XE1541",
                "dubrec-standin: DUBREC_STANDIN_CABLE wants c64s, xe1541 or xa1541 (the X1541 is "
                "read on control pins, which takes direct port I/O, and the stand-in serves "
                "ppdev only), not 'XE1541'"},
        BadCase{"read_ns_too_long", "DUBREC_STANDIN_READ_NS=1000001",
                "dubrec-standin: DUBREC_STANDIN_READ_NS wants a number of nanoseconds up to "
                "1000000, not '1000001'"},
        BadCase{"read_ns_signed", "DUBREC_STANDIN_READ_NS=+5",
                "dubrec-standin: DUBREC_STANDIN_READ_NS wants a number of nanoseconds up to "
                "1000000, not '+5'"},
        BadCase{"lpt_0", "DUBREC_STANDIN_LPT=0",
                "dubrec-standin: DUBREC_STANDIN_LPT wants a number from 1 to 4, not '0'"},
        BadCase{"lpt_5", "DUBREC_STANDIN_LPT=5",
                "dubrec-standin: DUBREC_STANDIN_LPT wants a number from 1 to 4, not '5'"},
        BadCase{"base_0", "DUBREC_STANDIN_BASE=0x0",
                "dubrec-standin: DUBREC_STANDIN_BASE wants an address in hex from 1 to "
                "FFFFFFFFFFFF (0x optional; beyond FFFF a memory-mapped card), not '0x0'"},
        BadCase{"base_too_high", "DUBREC_STANDIN_BASE=1000000000000",
                "dubrec-standin: DUBREC_STANDIN_BASE wants an address in hex from 1 to "
                "FFFFFFFFFFFF (0x optional; beyond FFFF a memory-mapped card), not "
                "'1000000000000'"},
        BadCase{"port_kind", "DUBREC_STANDIN_PORT=pcie",
                "dubrec-standin: DUBREC_STANDIN_PORT wants ideal, latch, ack-irq, pci, lp, busy, "
                "exclusive or slow-claim, not 'pcie'"},
        BadCase{"irq_cpus", "DUBREC_STANDIN_IRQ_CPUS=3-",
                "dubrec-standin: DUBREC_STANDIN_IRQ_CPUS wants a CPU list such as 0 or 2-3, not "
                "'3-'"},
        BadCase{"reaction_blank", "DUBREC_STANDIN_REACTION_MS= 300",
                "dubrec-standin: DUBREC_STANDIN_REACTION_MS wants a number of milliseconds up to "
                "3600000, not ' 300'"},
        BadCase{"lead_in_unit", "DUBREC_STANDIN_LEAD_IN_MS=1500ms",
                "dubrec-standin: DUBREC_STANDIN_LEAD_IN_MS wants a number of milliseconds up to "
                "3600000, not '1500ms'"},
        BadCase{"tail_too_long", "DUBREC_STANDIN_TAIL_MS=3600001",
                "dubrec-standin: DUBREC_STANDIN_TAIL_MS wants a number of milliseconds up to "
                "3600000, not '3600001'"},
        BadCase{"running_yes", "DUBREC_STANDIN_RUNNING=yes",
                "dubrec-standin: DUBREC_STANDIN_RUNNING wants 0 or 1, not 'yes'"},
        BadCase{"passes_0", "DUBREC_STANDIN_PASSES=0",
                "dubrec-standin: DUBREC_STANDIN_PASSES wants a number from 1 to 1000, not '0'"},
        BadCase{"speed_spread_negative", "DUBREC_STANDIN_SPEED_SPREAD=-1",
                "dubrec-standin: DUBREC_STANDIN_SPEED_SPREAD wants a percentage from 0 to 10, not "
                "'-1'"},
        BadCase{"speed_spread_too_wide", "DUBREC_STANDIN_SPEED_SPREAD=10.5",
                "dubrec-standin: DUBREC_STANDIN_SPEED_SPREAD wants a percentage from 0 to 10, not "
                "'10.5'"},
        BadCase{"speed_spread_nan", "DUBREC_STANDIN_SPEED_SPREAD=nan",
                "dubrec-standin: DUBREC_STANDIN_SPEED_SPREAD wants a percentage from 0 to 10, not "
                "'nan'"},
        BadCase{"speed_spread_percent_sign", "DUBREC_STANDIN_SPEED_SPREAD=1%",
                "dubrec-standin: DUBREC_STANDIN_SPEED_SPREAD wants a percentage from 0 to 10, not "
                "'1%'"},
        BadCase{"start_spread_empty", "DUBREC_STANDIN_START_SPREAD=",
                "dubrec-standin: DUBREC_STANDIN_START_SPREAD wants a number of milliseconds up to "
                "3600000, not ''"},
        BadCase{"seed_too_big", "DUBREC_STANDIN_SEED=18446744073709551616",
                "dubrec-standin: DUBREC_STANDIN_SEED wants a whole number from 0 to "
                "18446744073709551615, not '18446744073709551616'"},
        BadCase{"seed_hex", "DUBREC_STANDIN_SEED=0x10",
                "dubrec-standin: DUBREC_STANDIN_SEED wants a whole number from 0 to "
                "18446744073709551615, not '0x10'"},
        BadCase{"real_time_yes", "DUBREC_STANDIN_REAL_TIME=yes",
                "dubrec-standin: DUBREC_STANDIN_REAL_TIME wants allowed or refused, not 'yes'"},
        BadCase{"report_without_value", "DUBREC_STANDIN_REPORT",
                "dubrec-standin: DUBREC_STANDIN_REPORT wants a file name, not ''"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dubrec::realtime

// dubrec-sim's own options, from argument lists.
#include "sim/sim_options.h"

#include "hw/sim/port_kind.h"

#include <gtest/gtest.h>

#include <functional>

namespace dubrec {
namespace {

// Builds a C-style argument list with the program's name in front, as main would get it, so a case
// lists only what follows the name.
SimOptionsResult parse(std::vector<std::string> args) {
  args.insert(args.begin(), "dubrec-sim");
  std::vector<const char*> argv;
  // The pointers lead into the strings of args, so args must not change or grow between this loop
  // and the call below.
  for (auto& a : args)
    argv.push_back(a.c_str());
  return parse_sim_options(int(argv.size()), argv.data());
}

// A command line that must parse, with its effect written as a change to the default options
// rather than as a full set of values.
struct GoodCase {
  // Becomes part of the test's name, where GoogleTest takes only letters, digits and underscores,
  // and must be unique within the suite.
  const char* name;
  std::vector<std::string> args;
  std::function<void(SimOptions&)> expect;  // applied to the defaults
};

class SimOptionsGood : public testing::TestWithParam<GoodCase> {};

TEST_P(SimOptionsGood, Parses) {
  SimOptionsResult r = parse(GetParam().args);
  // An unexpected error ends the case here, before the options are compared.
  ASSERT_EQ(r.error, "");
  SimOptions want;
  // The simulated program's own name comes first in its arguments even when the command line has
  // no "--".
  want.program_args = {"dubrec"};
  GetParam().expect(want);
  // Comparing the whole struct also catches an option that changes a field it has no business
  // with.
  EXPECT_EQ(r.options, want);
}

// The cable names map to numbers: c64s 0, x1541 1, xe1541 2, xa1541 3. Megabytes become bytes, so
// 3 gives 3 << 20 = 3145728. The no_jitter case changes nothing in the defaults, which holds only
// while the default jitter is 0.
INSTANTIATE_TEST_SUITE_P(
    Args, SimOptionsGood,
    testing::Values(
        GoodCase{"none", {}, [](SimOptions&) {}},
        GoodCase{"program_args",
                 {"--", "-x", "out", "--tape"},
                 [](SimOptions& o) {
                   // After "--" everything belongs to the program, so this --tape needs no value
                   // and leaves tape_paths at its default.
                   o.program_args = {"dubrec", "-x", "out", "--tape"};
                 }},
        GoodCase{"tape",
                 {"--tape", "a.tap", "--", "out"},
                 [](SimOptions& o) {
                   o.tape_paths = {"a.tap"};
                   // Added behind the "dubrec" that the test body put there, which gives
                   // {"dubrec", "out"}.
                   o.program_args.push_back("out");
                 }},
        GoodCase{"cables", {"--cable", "xe1541"}, [](SimOptions& o) { o.cable = 2; }},
        GoodCase{"cable_c64s", {"--cable", "c64s"}, [](SimOptions& o) { o.cable = 0; }},
        GoodCase{"cable_x1541", {"--cable", "x1541"}, [](SimOptions& o) { o.cable = 1; }},
        GoodCase{"cable_xa1541", {"--cable", "xa1541"}, [](SimOptions& o) { o.cable = 3; }},
        GoodCase{"running", {"--running"}, [](SimOptions& o) { o.running = true; }},
        GoodCase{"io_ns", {"--io-ns", "250"}, [](SimOptions& o) { o.io_ns = 250; }},
        GoodCase{"timings",
                 {"--reaction-ms", "0", "--lead-in-ms", "2000", "--tail-ms", "10"},
                 [](SimOptions& o) {
                   // Zero is a valid delay here, unlike for --io-ns, which starts at 1.
                   o.reaction_ms = 0;
                   o.lead_in_ms = 2000;
                   o.tail_ms = 10;
                 }},
        GoodCase{"speed", {"--speed", "2.5"}, [](SimOptions& o) { o.speed = 2.5; }},
        GoodCase{"screens",
                 {"--screenshot", "s.png", "--window"},
                 [](SimOptions& o) {
                   o.screenshot = "s.png";
                   o.window = true;
                 }},
        GoodCase{"lpt",
                 {"--lpt", "2=278", "--no-lpt", "1", "--lpt", "3=0x3bc"},
                 [](SimOptions& o) {
                   // The base is read as hex with or without 0x, so "278" is 0x278 and not decimal
                   // 278. A port taken away with --no-lpt is recorded as base 0.
                   o.lpt_bases = {{2, 0x278}, {1, 0}, {3, 0x3BC}};
                 }},
        GoodCase{"memory", {"--memory-mb", "3"}, [](SimOptions& o) { o.memory_limit = 3 << 20; }},
        GoodCase{"jitter", {"--jitter", "2.5"}, [](SimOptions& o) { o.jitter_units = 2.5; }},
        GoodCase{"no_jitter", {"--jitter", "0"}, [](SimOptions&) {}},
        GoodCase{"help", {"--help"}, [](SimOptions& o) { o.help = true; }},
        GoodCase{"version", {"--version"}, [](SimOptions& o) { o.version = true; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A command line that must be refused, with the full text of the error.
struct BadCase {
  const char* name;
  std::vector<std::string> args;
  // Compared as a whole, so any change to the wording of a message has to be made here too.
  const char* error;
};

class SimOptionsBad : public testing::TestWithParam<BadCase> {};

TEST_P(SimOptionsBad, NamesTheProblem) {
  SimOptionsResult r = parse(GetParam().args);
  // Only the error is checked; what the options hold after a failed parse is left open.
  EXPECT_EQ(r.error, GetParam().error);
}

// Several values sit just outside a limit: 0 for --io-ns, 101 for --jitter, and 10000 for an LPT
// base, which is hex for 65536, one more than 16 bits hold. "nan" needs its own case because every
// ordering comparison with it is false, so a lone test for "0 or less" would let it through. In
// lead_in_negative the "-5" is taken as the option's value and not as another option.
INSTANTIATE_TEST_SUITE_P(
    Args, SimOptionsBad,
    testing::Values(
        BadCase{"unknown",
                {"--tapes", "x"},
                "dubrec-sim: unknown option --tapes (see dubrec-sim --help)"},
        BadCase{"program_arg_before_dashes",
                {"out"},
                "dubrec-sim: unknown option out (see dubrec-sim --help)"},
        BadCase{"missing_value", {"--tape"}, "dubrec-sim: --tape needs a value"},
        BadCase{"cable",
                {"--cable", "x1540"},
                "dubrec-sim: --cable wants c64s, x1541, xe1541 or xa1541, not 'x1540'"},
        BadCase{"io_zero",
                {"--io-ns", "0"},
                "dubrec-sim: --io-ns wants a number of nanoseconds from 1 to 1000000000, not '0'"},
        BadCase{"io_text",
                {"--io-ns", "fast"},
                "dubrec-sim: --io-ns wants a number of nanoseconds from 1 to 1000000000, not "
                "'fast'"},
        BadCase{"speed_zero",
                {"--speed", "0"},
                "dubrec-sim: --speed wants a factor above 0, at most 1000000, not '0'"},
        BadCase{"speed_nan",
                {"--speed", "nan"},
                "dubrec-sim: --speed wants a factor above 0, at most 1000000, not 'nan'"},
        BadCase{"lead_in_negative",
                {"--lead-in-ms", "-5"},
                "dubrec-sim: --lead-in-ms wants a number of milliseconds up to 3600000, not "
                "'-5'"},
        BadCase{"lpt",
                {"--lpt", "5=378"},
                "dubrec-sim: --lpt wants N=HEX with N from 1 to 4, not '5=378'"},
        BadCase{"lpt_base",
                {"--lpt", "1=10000"},
                "dubrec-sim: --lpt wants N=HEX with N from 1 to 4, not '1=10000'"},
        BadCase{"no_lpt",
                {"--no-lpt", "0"},
                "dubrec-sim: --no-lpt wants a number from 1 to 4, not '0'"},
        BadCase{"memory",
                {"--memory-mb", "lots"},
                "dubrec-sim: --memory-mb wants a number of megabytes, not 'lots'"},
        BadCase{"jitter_negative",
                {"--jitter", "-1"},
                "dubrec-sim: --jitter wants a number of TAP units from 0 to 100, not '-1'"},
        BadCase{"jitter_large",
                {"--jitter", "101"},
                "dubrec-sim: --jitter wants a number of TAP units from 0 to 100, not '101'"},
        BadCase{"jitter_text",
                {"--jitter", "some"},
                "dubrec-sim: --jitter wants a number of TAP units from 0 to 100, not 'some'"},
        BadCase{"screenshot_empty",
                {"--screenshot", ""},
                "dubrec-sim: --screenshot wants a file name, not ''"}),
    [](const auto& info) { return std::string(info.param.name); });

// --port takes a row of the table of port kinds, and the help names every row.
TEST(SimPortKindOption, TakesTheKindsOfTheTable) {
  // Walking the table itself means that a new row is tested without an edit here.
  for (const PortKind& kind : kPortKinds) {
    SimOptionsResult r = parse({"--port", kind.name});
    EXPECT_EQ(r.error, "") << kind.name;
    EXPECT_EQ(r.options.port_kind, kind.name);
    // The help text is searched for the bare name, so this shows that the name occurs, not that it
    // stands in the --port entry.
    EXPECT_NE(std::string(sim_help_text()).find(kind.name), std::string::npos) << kind.name;
  }
  // The names are spelled out here, so a change to the list in the message needs a change to this
  // text as well.
  EXPECT_EQ(parse({"--port", "pcie"}).error,
            "dubrec-sim: --port wants ideal, latch, ack-irq, pci, lp, busy, exclusive or "
            "slow-claim, not 'pcie'");
  EXPECT_EQ(parse({"--port"}).error, "dubrec-sim: --port needs a value");
}

}  // namespace
}  // namespace dubrec

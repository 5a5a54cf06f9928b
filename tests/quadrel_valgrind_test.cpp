// quadrel under valgrind's tools: a whole run, and each call made to fail, with
// no block lost, none freed twice, no invalid access and no data race.
#include "build.hpp"
#include "quadrel_rows.hpp"
#include "rows.hpp"
#include "spawn.hpp"
#include "status.hpp"
#include "valgrind.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing::UnorderedElementsAreArray;

struct Tool {
    const char *name;
    std::vector<std::string> argv; // the tool's command; the program follows
};
PRINTS_AS_ITS_NAME(Tool)

class QuadrelUnderValgrind : public testing::TestWithParam<Tool> {};

// memcheck: no block lost, none freed twice, no invalid access. helgrind: no
// data race, no misuse of the threads interface. Either writes to standard error
// only what it finds. (DRD is left out: it reports the C library's standard output
// buffer, which a lock it does not model protects.) The run's seconds are short:
// what the tools judge does not depend on how long the sleeps last.
TEST_P(QuadrelUnderValgrind, ReportsNothingOnAWholeRun)
{
    REQUIRE_VALGRIND();
    std::vector<std::string> argv = GetParam().argv;
    argv.emplace_back(PROGRAM);
    Recording r = record({.argv = argv, .env = kFastSleep});

    EXPECT_THAT(r.status, ExitedWith(0));
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.texts(), UnorderedElementsAreArray(whole_run()));
}

INSTANTIATE_TEST_SUITE_P(Tools, QuadrelUnderValgrind,
                         testing::Values(Tool{.name = "Memcheck", .argv = under_memcheck("all", {})},
                                         Tool{.name = "Helgrind",
                                              .argv = under_valgrind({"--tool=helgrind", "-q"}, {})}),
                         testing::PrintToStringParamName());

class QuadrelFaultUnderValgrind : public testing::TestWithParam<Fault> {};

// The same, and no block is lost or freed twice on the way. A thread left
// unjoined keeps the thread system's own blocks ("possibly lost"); a block of the
// program's that is lost is lost for certain. Short seconds, as above, but where
// the row's fault rests on the order in which the workers end: with seconds of
// 10 ms, a busy machine can end worker 10 before worker 2 under valgrind.
TEST_P(QuadrelFaultUnderValgrind, LosesNoBlock)
{
    REQUIRE_VALGRIND();
    const Fault &row = GetParam();
    Spawn spawn = fault_run(row, PROGRAM, TWIN);
    spawn.argv = under_memcheck("definite,indirect", spawn.argv);
    if (!row.timed) {
        spawn.env.insert(spawn.env.end(), kFastSleep.begin(), kFastSleep.end());
    }
    expect_fault(row, record(spawn));
}

// Every injected row. (valgrind lays out thread stacks its own way, so the real
// limit above makes pthread_create fail otherwise there.)
INSTANTIATE_TEST_SUITE_P(Injected, QuadrelFaultUnderValgrind, testing::ValuesIn(kInjected),
                         testing::PrintToStringParamName());

} // namespace

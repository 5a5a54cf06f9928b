// pellit under helgrind: no data race and no misuse of the threads interface,
// in its first lines.
#include "build.hpp"
#include "spawn.hpp"
#include "valgrind.hpp"

#include <gtest/gtest.h>

namespace {

// helgrind: no data race, no misuse of the threads interface, in the first lines.
TEST(PellitUnderValgrind, HelgrindReportsNothing)
{
    REQUIRE_VALGRIND();
    Recording r = record({.argv = under_valgrind({"--tool=helgrind", "-q"}, {PROGRAM}), .stop_after_lines = 4});

    EXPECT_EQ(r.err, "");
    EXPECT_GE(r.lines.size(), 4U);
}

} // namespace

// The pure parts under a run: the line reader (bytes with their times in, lines
// out) and the watchdog (go on, interrupt, or kill).
#include "governor.hpp"
#include "line_reader.hpp"
#include "run.hpp"
#include "watchdog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace check;

// Bytes that reach the reader together, and the time they came.
struct Piece {
    std::string bytes;
    double at;
};

struct ReaderCase {
    const char *name;
    std::size_t cap;
    std::vector<Piece> pieces;
    double end;
    std::vector<std::pair<std::string, double>> lines;
    bool over_cap = false;
};

void PrintTo(const ReaderCase &c, std::ostream *os)
{
    *os << c.name;
}

// A line takes the time of the piece that held its newline: in the second case that is 1.5, not 0.
// A \r before \n is dropped. A last line without a newline takes the finish time and a marker.
// With a cap of 8, "1234\n" and "678" fill the 8 bytes, so the rest is lost and over_cap is set.
// Five bytes under a cap of 5 are not over, but one more byte later is.
const ReaderCase kReads[] = {
    {"ALineEachPiece", 100, {{"one\n", 0}, {"two\n", 1}}, 1, {{"one", 0}, {"two", 1}}},
    {"ALineInTwoPieces", 100, {{"on", 0}, {"e\ntw", 1.5}, {"o\n", 2}}, 2, {{"one", 1.5}, {"two", 2}}},
    {"ATerminalsLineEnds", 100, {{"one\r\ntwo\r\n", 0.5}}, 0.5, {{"one", 0.5}, {"two", 0.5}}},
    {"AnEmptyLine", 100, {{"\n\n", 0}}, 0, {{"", 0}, {"", 0}}},
    {"APartialLastLine", 100, {{"one\ntw", 0}}, 3, {{"one", 0}, {"tw <no newline>", 3}}},
    {"AControlByteKept", 100, {{"a\x1b[2Jb\n", 0}}, 0, {{"a\x1b[2Jb", 0}}},
    {"UpToTheCap", 8, {{"1234\n6789\nabc\n", 0}}, 0, {{"1234", 0}, {"678 <no newline>", 0}}, true},
    {"ExactlyTheCap", 5, {{"1234\n", 0}}, 0, {{"1234", 0}}, false},
    {"PastTheCapLater", 5, {{"1234\n", 0}, {"5", 1}}, 1, {{"1234", 0}}, true},
};

class LineReaderCase : public testing::TestWithParam<ReaderCase> {};

TEST_P(LineReaderCase, TimesEachLineWhenItsNewlineCame)
{
    const ReaderCase &c = GetParam();
    LineReader reader(c.cap);
    for (const Piece &p : c.pieces) {
        reader.take(p.bytes.data(), p.bytes.size(), p.at);
    }
    // finish closes the partial last line and times it at c.end.
    reader.finish(c.end);
    std::vector<std::pair<std::string, double>> got;
    for (const Line &l : reader.lines()) {
        got.emplace_back(l.text, l.at);
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(reader.over_cap(), c.over_cap);
}

// PrintToStringParamName uses the PrintTo above, so each case is named by its name field.
INSTANTIATE_TEST_SUITE_P(Reads, LineReaderCase, testing::ValuesIn(kReads), testing::PrintToStringParamName());

// A run's output is capped at 1 MiB: a line reader of that cap takes no more.
TEST(LineReader, TakesNoMoreThanARunsCap)
{
    // 2048 lines of 1024 bytes offer 2 MiB. The first 1024 lines fill the 1 MiB exactly, and the
    // next one sets over_cap.
    LineReader reader(kOutputCap);
    const std::string line(1023, 'x');
    for (std::size_t i = 0; i < 2048; i++) {
        // The temporary string lives until take returns, so its data() stays valid for the call.
        reader.take((line + "\n").data(), 1024, 0);
    }
    EXPECT_TRUE(reader.over_cap());
    EXPECT_EQ(reader.lines().size(), std::size_t{1024}) << "1 MiB of 1 KiB lines";
}

struct WatchCase {
    const char *name;
    Watch watch;
    Moment moment;
    Act act;
};

void PrintTo(const WatchCase &c, std::ostream *os)
{
    *os << c.name;
}

// kEnds has a bound and no watch. kNeverEnds also has a 3-second watch, counted from the first
// line.
constexpr Watch kEnds{.bound = 30, .memory_kib = 1000};
constexpr Watch kNeverEnds{.bound = 23, .watch = 3, .memory_kib = 1000};

// Past the bound (30.01 > 30) the run is killed, even when memory is also over; memory over 1000
// KiB kills before the bound is reached. The 3-second watch interrupts at 3.01 after the first
// line, but not while since_first is -1. Once interrupted, the run goes on at 4 and is killed as
// stubborn at 8.01.
const WatchCase kWatches[] = {
    {"GoesOn", kEnds, {.since_start = 10, .since_first = 9, .resident_kib = 999}, Act::go_on},
    {"AtItsBound", kEnds, {.since_start = 30.01, .since_first = 29}, Act::kill_at_bound},
    {"AtItsBoundWithoutALine", kEnds, {.since_start = 31}, Act::kill_at_bound},
    {"BoundBeforeMemory", kEnds, {.since_start = 31, .resident_kib = 5000}, Act::kill_at_bound},
    {"TooMuchMemory", kEnds, {.since_start = 1, .resident_kib = 1001}, Act::kill_for_memory},
    {"NoWatchForALessonThatEnds", kEnds, {.since_start = 20, .since_first = 19}, Act::go_on},
    {"WatchNotYetOver", kNeverEnds, {.since_start = 9, .since_first = 2.9}, Act::go_on},
    {"WatchCountsFromTheFirstLine", kNeverEnds, {.since_start = 9, .since_first = -1}, Act::go_on},
    {"WatchOver", kNeverEnds, {.since_start = 9, .since_first = 3.01}, Act::interrupt},
    {"InterruptedOnce", kNeverEnds, {.since_start = 9, .since_first = 4, .interrupted = true}, Act::go_on},
    {"WillNotStop", kNeverEnds, {.since_start = 12, .since_first = 8.01, .interrupted = true}, Act::kill_stubborn},
};

class Watchdog : public testing::TestWithParam<WatchCase> {};

TEST_P(Watchdog, DecidesFromTheTimeTheFirstLineAndTheMemory)
{
    EXPECT_EQ(decide(GetParam().watch, GetParam().moment), GetParam().act);
}

INSTANTIATE_TEST_SUITE_P(Moments, Watchdog, testing::ValuesIn(kWatches), testing::PrintToStringParamName());

// When a batch starts another file: at once for the first; with --jobs, up to
// that many; else while the cores are less than busy and memory is to spare, a
// second after the last start, and never more than eight a core.
struct StartCase {
    // fixed is the --jobs count, 0 when none is given; running counts the files already started.
    const char *name;
    std::size_t fixed, running;
    Machine machine;
    double since_last_start;
    bool starts;
};

void PrintTo(const StartCase &c, std::ostream *os)
{
    *os << c.name;
}

// With none running, a file starts even on a busy machine with no memory. At 0.2 busy with 8000
// MiB free, one starts after 1.2 s but not after 0.5 s. Being 0.8 busy or having 900 MiB free
// stops a start. 16 running on 2 cores is eight a core, and 32 running stops a start even on 64
// cores. With --jobs 3, a third starts whatever the machine, a fourth does not.
const StartCase kStarts[] = {
    {"TheFirstAtOnce", 0, 0, {.cores = 2, .busy = 1, .available_mib = 0}, 0, true},
    {"AnotherOnAnIdleMachine", 0, 5, {.cores = 2, .busy = 0.2, .available_mib = 8000}, 1.2, true},
    {"NoneWhileTheCoresAreBusy", 0, 5, {.cores = 2, .busy = 0.8, .available_mib = 8000}, 5, false},
    {"NoneWithoutMemory", 0, 5, {.cores = 2, .busy = 0.2, .available_mib = 900}, 5, false},
    {"NoneTooSoonAfterTheLast", 0, 5, {.cores = 2, .busy = 0.2, .available_mib = 8000}, 0.5, false},
    {"NoMoreThanEightACore", 0, 16, {.cores = 2, .busy = 0, .available_mib = 99000}, 9, false},
    {"NoMoreThanThirtyTwo", 0, 32, {.cores = 64, .busy = 0, .available_mib = 99000}, 9, false},
    {"AsManyAsGiven", 3, 2, {.cores = 2, .busy = 1, .available_mib = 0}, 0, true},
    {"NoMoreThanGiven", 3, 3, {.cores = 64, .busy = 0, .available_mib = 99000}, 9, false},
};

class BatchGovernor : public testing::TestWithParam<StartCase> {};

TEST_P(BatchGovernor, StartsAnotherFileOnlyWhereTheMachineHasRoom)
{
    const StartCase &c = GetParam();
    // A Governor is built from the fixed count alone; the running count, the machine and the time
    // since the last start are passed on each call.
    EXPECT_EQ(Governor{c.fixed}.may_start(c.running, c.machine, c.since_last_start), c.starts);
}

INSTANTIATE_TEST_SUITE_P(Moments, BatchGovernor, testing::ValuesIn(kStarts), testing::PrintToStringParamName());

TEST(MachineReader, ReadsTheCoresAndTheMemory)
{
    MachineReader reader;
    // The live machine's values vary, so only their ranges are checked: at least one core, busy as
    // a fraction from 0 to 1, and some memory free.
    const Machine m = reader.now();
    EXPECT_GE(m.cores, 1U);
    EXPECT_GE(m.busy, 0);
    EXPECT_LE(m.busy, 1);
    EXPECT_GT(m.available_mib, 0);
}

} // namespace

// The readers of what the tools write, each on its own: strace's trace, the
// shim's record of the calls, and valgrind's and the sanitizers' reports.
#include "calls.hpp"
#include "strace.hpp"
#include "tool_reports.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace check;

// ---- strace -------------------------------------------------------------------

struct TraceCase {
    const char *name;
    const char *trace;
    int threads, processes, thread_exits;
    bool main_exit, main_waited;
};

void PrintTo(const TraceCase &c, std::ostream *os)
{
    *os << c.name;
}

// strace pads a pid to the width of the widest one so far: a trace of 4-digit
// pids reads as one of 5-digit pids does.
const TraceCase kTraces[] = {
    {"QuadrelFiveDigits",
     "31097 clone3({flags=CLONE_VM|CLONE_THREAD|CLONE_SETTLS}, 88) = 31098\n"
     "31097 clone3({flags=CLONE_VM|CLONE_THREAD|CLONE_SETTLS} <unfinished ...>\n"
     "31097 <... clone3 resumed> => {parent_tid=[31099]}, 88) = 31099\n"
     "31097 futex(0x7f1d5b9af990, FUTEX_WAIT_BITSET|FUTEX_CLOCK_REALTIME, 31098, NULL, FUTEX_BITSET_MATCH_ANY "
     "<unfinished ...>\n"
     "31099 exit(0)                           = ?\n"
     "31098 exit(0)                           = ?\n"
     "31097 exit_group(0)                     = ?\n",
     2, 0, 2, false, true},
    {"QuadrelFourDigits",
     "9822  clone3({flags=CLONE_VM|CLONE_THREAD|CLONE_SETTLS}, 88) = 9823\n"
     "9822  clone3({flags=CLONE_VM|CLONE_THREAD|CLONE_SETTLS}, 88) = 9824\n"
     "9822  futex(0x7f2fc0121990, FUTEX_WAIT_BITSET|FUTEX_CLOCK_REALTIME, 9823, NULL, FUTEX_BITSET_MATCH_ANY) = 0\n"
     "9824  exit(0)                           = ?\n"
     "9823  exit(0)                           = ?\n"
     "9822  exit_group(0)                     = ?\n",
     2, 0, 2, false, true},
    {"QuadrelTimed",
     "9822  12:00:00.000100 clone3({flags=CLONE_VM|CLONE_THREAD|CLONE_SETTLS}, 88) = 9823\n"
     "9822  12:00:00.000200 clone3({flags=CLONE_VM|CLONE_THREAD|CLONE_SETTLS}, 88) = 9824\n"
     "9822  12:00:00.000300 futex(0x7f2fc0121990, FUTEX_WAIT_BITSET, 9823, NULL <unfinished ...>\n"
     "9824  12:00:02.000300 exit(0)           = ?\n"
     "9824  12:00:02.000400 +++ exited with 0 +++\n"
     "9823  12:00:10.000300 exit(0)           = ?\n"
     "9822  12:00:10.000400 <... futex resumed>) = 0\n"
     "9822  12:00:10.000500 exit_group(0)     = ?\n",
     2, 0, 2, false, true},
    {"PellitMainEnds",
     "512   clone3({flags=CLONE_VM|CLONE_THREAD|CLONE_SETTLS}, 88) = 513\n"
     "512   exit(0)                           = ?\n"
     "513   +++ killed by SIGINT +++\n",
     1, 0, 0, true, false},
    {"WaitOnALockIsNoJoin",
     "700   clone3({flags=CLONE_VM|CLONE_THREAD|CLONE_SETTLS}, 88) = 701\n"
     "700   futex(0x55d0a0, FUTEX_WAIT_PRIVATE, 2, NULL) = 0\n"
     "701   exit(0)                           = ?\n"
     "700   exit_group(0)                     = ?\n",
     1, 0, 1, false, false},
    {"AForkedChild",
     "800   clone(child_stack=NULL, flags=CLONE_CHILD_CLEARTID|CLONE_CHILD_SETTID|SIGCHLD) = 801\n"
     "800   exit_group(0)                     = ?\n",
     0, 1, 0, false, false},
};

class StraceReader : public testing::TestWithParam<TraceCase> {};

TEST_P(StraceReader, ReadsTheThreadsOfATrace)
{
    const TraceCase &c = GetParam();
    const Trace t = threads_of(parse_trace(c.trace));
    EXPECT_TRUE(t.traced);
    EXPECT_EQ(t.threads, c.threads);
    EXPECT_EQ(t.processes, c.processes);
    EXPECT_EQ(t.thread_exits, c.thread_exits);
    EXPECT_EQ(t.main_exit, c.main_exit);
    EXPECT_EQ(t.main_waited, c.main_waited);
}

INSTANTIATE_TEST_SUITE_P(Traces, StraceReader, testing::ValuesIn(kTraces), testing::PrintToStringParamName());

TEST(StraceReader, TellsNothingOfAnEmptyTrace)
{
    EXPECT_FALSE(threads_of(parse_trace("")).traced);
}

// The first process created, as the trace shows it, cut at 60 characters; a
// call resumed is one call, at the time it was made; a signal is a call "---".
TEST(StraceReader, KeepsEachCallWhole)
{
    const std::vector<Syscall> calls = parse_trace(
        "800   12:00:01.500000 clone(child_stack=NULL, flags=CLONE_CHILD_CLEARTID|CLONE_CHILD_SETTID|SIGCHLD "
        "<unfinished ...>\n"
        "801   12:00:01.600000 write(1, \"x\\n\", 2) = 2\n"
        "800   12:00:01.700000 <... clone resumed>) = 801\n"
        "800   12:00:02.000000 --- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_EXITED} ---\n");
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0].name, "clone");
    EXPECT_EQ(calls[0].result(), 801);
    EXPECT_DOUBLE_EQ(calls[0].at, 0);
    EXPECT_EQ(calls[1].tid, 801);
    EXPECT_NEAR(calls[1].at, 0.1, 1e-9);
    EXPECT_EQ(calls[2].name, "---");
    EXPECT_EQ(threads_of(calls).first_process, "clone(child_stack=NULL, flags=CLONE_CHILD_CLEARTID|CLONE_CHI");
}

// ---- the shim's record ----------------------------------------------------------

struct CallsCase {
    const char *name;
    const char *record;
    int created, detached, joined, unfinished;
    std::vector<std::string> bad_joins;
};

void PrintTo(const CallsCase &c, std::ostream *os)
{
    *os << c.name;
}

const CallsCase kRecords[] = {
    {"TwoCreatedTwoJoined",
     "create 11 0 0\ncreate 12 0 0\njoin-start 11 0 0\njoin 11 0 0\njoin-start 12 0 0\njoin 12 0 0\n",
     2,
     0,
     2,
     0,
     {}},
    {"ACreationFailed", "create 0 0 11\ncreate 12 0 0\njoin-start 12 0 0\njoin 12 0 0\n", 1, 0, 1, 0, {}},
    {"DetachedThenJoined",
     "create 11 1 0\njoin-start 11 0 0\njoin 11 22 0\n",
     1,
     1,
     0,
     0,
     {"pthread_join returned Invalid argument: that thread was detached"}},
    {"DetachedLaterThenJoined",
     "create 11 0 0\ndetach 11 0 0\njoin-start 11 0 0\njoin 11 22 0\n",
     1,
     0,
     0,
     0,
     {"pthread_join returned Invalid argument: that thread was detached"}},
    {"JoinedTwice",
     "create 11 0 0\njoin-start 11 0 0\njoin 11 0 0\njoin-start 11 0 0\njoin 11 3 0\n",
     1,
     0,
     1,
     0,
     {"pthread_join returned No such process: that thread had already been joined"}},
    {"StillInAJoin", "create 11 0 0\njoin-start 11 0 0\n", 1, 0, 0, 1, {}},
};

class ShimRecord : public testing::TestWithParam<CallsCase> {};

TEST_P(ShimRecord, CountsTheCallsAndSaysHowAJoinFailed)
{
    const CallsCase &c = GetParam();
    const Calls calls = parse_calls(c.record);
    EXPECT_EQ(calls.created, c.created);
    EXPECT_EQ(calls.created_detached, c.detached);
    EXPECT_EQ(calls.joined, c.joined);
    EXPECT_EQ(calls.unfinished_joins, c.unfinished);
    EXPECT_EQ(calls.bad_joins, c.bad_joins);
}

INSTANTIATE_TEST_SUITE_P(Records, ShimRecord, testing::ValuesIn(kRecords), testing::PrintToStringParamName());

// ---- valgrind and the sanitizers ------------------------------------------------

struct FindingCase {
    const char *name;
    std::string first, second; // memcheck's and AddressSanitizer's, or helgrind's and ThreadSanitizer's
    std::string memory, race;  // the findings
};

void PrintTo(const FindingCase &c, std::ostream *os)
{
    *os << c.name;
}

const FindingCase kFindings[] = {
    {"Nothing", "==7== HEAP SUMMARY:\n==7==     in use at exit: 0 bytes in 0 blocks\n", "", "", ""},
    {"MemcheckFirstRecord",
     "==7== Conditional jump or move depends on uninitialised value(s)\n==7==    at 0x1: main\n==7== \n"
     "==7== 4 bytes in 1 blocks are definitely lost in loss record 1 of 1\n",
     "", "memcheck: \"Conditional jump or move depends on uninitialised value(s)\"", ""},
    {"MemcheckPossiblyLostIsNoError", "==7== 4 bytes in 1 blocks are possibly lost in loss record 1 of 1\n", "", "",
     ""},
    {"MemcheckBeforeAddressSanitizer", "==7== Invalid write of size 4\n",
     "==9==ERROR: AddressSanitizer: stack-use-after-return on address 0x7f\n", "memcheck: \"Invalid write of size 4\"",
     ""},
    {"AddressSanitizer", "", "==9==ERROR: AddressSanitizer: attempting double-free on 0x6020 in thread T0:\n",
     "AddressSanitizer: \"AddressSanitizer: attempting double-free on 0x6020 in thread T0:\"", ""},
    {"LeakSanitizerSaysWhatLeaked", "",
     "==9==ERROR: LeakSanitizer: detected memory leaks\n\nIndirect leak of 8 byte(s) in 2 object(s) allocated from:\n",
     "LeakSanitizer: \"Indirect leak of 8 byte(s) in 2 object(s) allocated from:\"", ""},
    {"UndefinedBehaviorSanitizer", "", "q.c:3:9: runtime error: load of null pointer of type 'int'\n",
     "UndefinedBehaviorSanitizer: \"q.c:3:9: runtime error: load of null pointer of type 'int'\"", ""},
    {"AControlByteQuoted", "==7== Invalid read of size 1 \x1b]0;x\x07\n", "",
     "memcheck: \"Invalid read of size 1 \\x1b]0;x\\x07\"", ""},
    {"HelgrindWithItsAddress",
     "==5== Possible data race during write of size 4 at 0x4A4B040 by thread #3\n==5== Locks held: none\n==5== \n"
     "==5==  Address 0x4a4b040 is 0 bytes inside a block of size 4 alloc'd\n==5== ---\n",
     "", "",
     "helgrind: \"Possible data race during write of size 4 at 0x4A4B040 by thread #3\", \"Address 0x4a4b040 is 0 "
     "bytes inside a block of size 4 alloc'd\""},
    {"HelgrindBeforeThreadSanitizer", "==5== Possible data race during read of size 4 at 0x1 by thread #2\n",
     "WARNING: ThreadSanitizer: data race (pid=8)\n", "",
     "helgrind: \"Possible data race during read of size 4 at 0x1 by thread #2\""},
    {"ThreadSanitizerWithItsLocation", "",
     "==================\nWARNING: ThreadSanitizer: data race (pid=8)\n  Write of size 4 at 0x7b04 by thread T2:\n"
     "  Location is global 'shared' of size 4 at 0x5555 (q+0x4010)\n",
     "",
     "ThreadSanitizer: \"WARNING: ThreadSanitizer: data race (pid=8)\", \"Location is global 'shared' of size 4 at "
     "0x5555 (q+0x4010)\""},
};

class ToolReports : public testing::TestWithParam<FindingCase> {};

TEST_P(ToolReports, GiveTheFirstFinding)
{
    const FindingCase &c = GetParam();
    EXPECT_EQ(memory_finding(c.first, c.second), c.memory);
    EXPECT_EQ(race_finding(c.first, c.second), c.race);
    EXPECT_EQ(raced(c.first, c.second), !c.race.empty());
}

INSTANTIATE_TEST_SUITE_P(Reports, ToolReports, testing::ValuesIn(kFindings), testing::PrintToStringParamName());

// A record's stack runs on a worker where it goes through a thread's start.
TEST(ToolReports, TellAWorkersStackFromMains)
{
    const std::vector<std::string> record{"Invalid read of size 4",  "   at 0x1: thread_fn_callback",
                                          "   by 0x2: start_thread", " Address 0x3 is 0 bytes inside a block free'd",
                                          "   at 0x4: free",         "   by 0x5: main",
                                          " Block was alloc'd at",   "   by 0x6: start_thread"};
    EXPECT_TRUE(on_a_worker(record, ""));
    EXPECT_FALSE(on_a_worker(record, "free'd"));
}

} // namespace

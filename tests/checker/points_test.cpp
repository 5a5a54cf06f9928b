// Each point's judge on its own, fed hand-made runs: what it says when the
// point holds, and when a learner's version breaks it in each way it can.
#include "made_up.hpp"

#include "points.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace made_up;

// One table row for the parameterised judge test: a lesson's hand-made runs, one change to them,
// the point to judge, and the state and words that judge must give back.
struct PointCase {
    const char *name;
    // Builds the runs afresh, both the reference's and the learner's. The test calls it once per
    // row, so one row's change never reaches another row.
    Case (*made)();
    // Changes the built case in place before it is judged. This is how a row breaks the learner's
    // version in one way, or leaves it untouched with as_it_is.
    void (*change)(Case &c);
    // Looked up with point_named. A name that matches no point fails the row at the lookup, before
    // anything is judged.
    const char *point;
    // The expected state: ok, broken or not_checked. A row passes only if both this and text
    // match.
    State state;
    std::string text; // the judge's words, before the reference to read more
};

// GoogleTest uses this overload to print a PointCase. PrintToStringParamName also uses it to name
// each instance, so every name must be unique and made only of letters, digits and underscores.
void PrintTo(const PointCase &c, std::ostream *os)
{
    *os << c.name;
}

// The change for rows that check what a point says of the unchanged, correct run.
void as_it_is(Case &) {}

// Memcheck output for a leak. MemoryLost expects the judge to quote only the "definitely lost"
// line, with its "==7== " prefix dropped, and to skip the stack lines under it.
const std::string kMemcheckLost = "==7== 4 bytes in 1 blocks are definitely lost in loss record 1 of 1\n"
                                  "==7==    at 0x48407B4: calloc (vg_replace_malloc.c:1340)\n"
                                  "==7==    by 0x1091F7: main (quadrel.cpp:75)\n"
                                  "==7== \n";
// AddressSanitizer output. MemoryUseAfterFree expects the quote to begin at "AddressSanitizer:",
// dropping "==9==ERROR: ", and to leave out the banner and the READ line.
const std::string kAsanUseAfterFree =
    "=================================================================\n"
    "==9==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010 at pc 0x55d1 bp 0x7f sp 0x7f\n"
    "READ of size 4 at 0x602000000010 thread T1\n";
// LeakSanitizer output. Its expected quote is the "Direct leak" line, not the ERROR header, even
// though the header comes first.
const std::string kLeakSanitizer = "=================================================================\n"
                                   "==9==ERROR: LeakSanitizer: detected memory leaks\n"
                                   "\n"
                                   "Direct leak of 4 byte(s) in 1 object(s) allocated from:\n"
                                   "    #0 0x7f calloc\n";
// A bare runtime-error line with no tool prefix. It is fed through the AddressSanitizer build's
// standard error, and the judge names it UndefinedBehaviorSanitizer and quotes the whole line.
const std::string kUndefined = "quadrel.c:12:5: runtime error: signed integer overflow: 2147483647 + 1\n";
// Helgrind output. RaceHelgrind expects two lines quoted, comma-separated: the "Possible data
// race" line and the "Address ... stack" line, each without its "==5==" prefix.
const std::string kHelgrindRace = "==5== Possible data race during read of size 4 at 0x1FFEFFF8 by thread #2\n"
                                  "==5== Locks held: none\n"
                                  "==5==    at 0x109280: thread_fn_callback (quadrel.c:20)\n"
                                  "==5== \n"
                                  "==5== This conflicts with a previous write of size 4 by thread #1\n"
                                  "==5==  Address 0x1ffefff8 is on thread #1's stack\n"
                                  "==5== ----------------------------------------------------------------\n";
// ThreadSanitizer output. RaceThreadSanitizer expects the WARNING line and the "Location is" line,
// skipping the "Read of size" line between them.
const std::string kTsanRace = "==================\n"
                              "WARNING: ThreadSanitizer: data race (pid=8)\n"
                              "  Read of size 4 at 0x7b04 by thread T2:\n"
                              "  Location is heap block of size 4 at 0x7b04 allocated by main thread:\n";

// Rows are grouped by point. Each group starts with a row that holds, then rows that break that
// point one way each. The quadrel rows read the reference's 16 lines, the last at 10.0 s.
const PointCase kCases[] = {
    // lines
    {"LinesHold", quadrel, as_it_is, "lines", State::ok,
     "16 lines on a terminal, each a line the lesson writes, as many times"},
    {"LinesLostOne", quadrel, [](Case &c) { c.learner.terminal.lines.pop_back(); }, "lines", State::broken,
     "after line 15 at 10.0 s: expected \"Return result from thread 3 = 4\", got the end of the output (ended by "
     "itself at 10.0 s with status 0)"},
    {"LinesAnOtherLine", quadrel,
     [](Case &c) {
         c.learner.terminal.lines = with(c.learner.terminal.lines, 3, {"Thread 3 doing some work", 0.5});
     },
     "lines", State::broken,
     "line 4 at 0.5 s: expected \"Thread 10 doing some work\", got \"Thread 3 doing some work\""},
    {"LinesALineTooMany", quadrel,
     [](Case &c) {
         // Adds a 17th line after the reference's 16. The judge reports the first line past the
         // reference's end.
         c.learner.terminal.lines.push_back({kResult3, 10});
     },
     "lines", State::broken, "line 17 at 10.0 s: expected no more lines, got \"Return result from thread 3 = 4\""},
    {"LinesAControlByte", quadrel, [](Case &c) { c.learner.terminal.lines[0].text = "Thread 10\x1b[2J"; }, "lines",
     State::broken, "line 1 at 0.0 s: expected \"Thread 10 doing some work\", got \"Thread 10\\x1b[2J\""},
    {"LinesEndWithAnotherStatus", quadrel, [](Case &c) { c.learner.terminal.status = kExit1; }, "lines", State::broken,
     "expected it to end with status 0, it ended with status 1"},
    {"LinesAndStandardError", quadrel, [](Case &c) { c.learner.terminal.err = "quadrel: oops\nmore\n"; }, "lines",
     State::broken, "expected nothing on standard error, got \"quadrel: oops\""},
    {"LinesNoneBeforeTheBound", quadrel,
     [](Case &c) {
         // With no lines and a bounded run, the message says nothing was written and gives the
         // bound. The case's terminal bound, 30 s, is the default, since this row sets none.
         c.learner.terminal.lines.clear();
         // Marks the terminal run as one still running when its bound came and then stopped.
         c.learner.terminal.bounded = true;
     },
     "lines", State::broken, "nothing written: on a terminal it was still running at its bound of 30 s; stopped"},
    {"LinesFlooded", quadrel, [](Case &c) { c.learner.terminal.flooded = true; }, "lines", State::broken,
     "on a terminal it was stopped at 10.0 s for writing more than 1 MiB"},
    {"LinesStoppedThoughItShouldEnd", quadrel, [](Case &c) { c.learner.terminal.stopped = true; }, "lines",
     State::broken, "on a terminal it was stopped with Ctrl-C at 10.0 s"},
    {"LinesHoldInAWatch", pellit, as_it_is, "lines", State::ok,
     "on a terminal, each line one that the lesson writes, in a watch of 3.0 s"},
    {"LinesOneRepeatLessInAWatch", pellit, [](Case &c) { c.learner.terminal.lines.pop_back(); }, "lines", State::ok,
     "on a terminal, each line one that the lesson writes, in a watch of 3.0 s"},
    {"LinesStoppedSoonerThanTheLessons", pellit,
     [](Case &c) {
         // Both runs of this endless lesson are rebuilt as interrupted ones. The reference writes
         // a line each second and is stopped at 5.4 s.
         c.reference.terminal = interrupted({{kPaused, 0}, {kInput, 0}, {kInput, 1}, {kInput, 2}, {kInput, 3},
                                             {kInput, 4}, {kInput, 5}},
                                            5.4);
         // The learner is stopped at 4.2 s, earlier than the reference, and its lines drift by 0.1
         // s each, up to 3.3 s. The point still holds: the expected text shows lines are judged
         // within a 3.0 s watch.
         c.learner.terminal = interrupted({{kPaused, 0}, {kInput, 0}, {kInput, 1.1}, {kInput, 2.2}, {kInput, 3.3}}, 4.2);
     },
     "lines", State::ok, "on a terminal, each line one that the lesson writes, in a watch of 3.0 s"},
    {"LinesFallSilentLongBeforeTheStop", pellit,
     [](Case &c) {
         // Same reference as the row above: a line each second, stopped at 5.4 s.
         c.reference.terminal = interrupted({{kPaused, 0}, {kInput, 0}, {kInput, 1}, {kInput, 2}, {kInput, 3},
                                             {kInput, 4}, {kInput, 5}},
                                            5.4);
         c.learner.terminal = interrupted({{kPaused, 0}, {kInput, 0}, {kInput, 1}}, 4.2);
     },
     "lines", State::broken,
     "after line 3 at 1.0 s: expected \"Input is : I am thread 1, child thread of main thread\", got the end of the "
     "output (stopped with Ctrl-C at 4.2 s)"},
    {"LinesEndThoughNeverEnding", pellit,
     [](Case &c) {
         // The learner ends by itself after two lines at 0 s. A lesson that never ends expects
         // more, so the message gives the end with its time and status.
         c.learner.terminal = ended({{kPaused, 0}, {kInput, 0}});
     },
     "lines", State::broken,
     "after line 2 at 0.0 s: expected \"Input is : I am thread 1, child thread of main thread\", got the end of the "
     "output (ended by itself at 0.0 s with status 0)"},
    // order
    {"OrderHolds", quadrel, as_it_is, "order", State::ok,
     "main's lines and the results come in the order that the joins enforce"},
    {"OrderResultBeforeTheLastLine", quadrel,
     [](Case &c) { std::swap(c.learner.terminal.lines[12].text, c.learner.terminal.lines[13].text); }, "order",
     State::broken,
     "line 13 at 9.0 s: expected \"Return result from thread 2 = 100\" only after \"Thread 10 doing some work\" (the "
     "first join waits for worker 10's end), got it before line 14 at 10.0 s"},
    {"OrderNoJoinLine", quadrel, [](Case &c) { c.learner.terminal.lines = without(c.learner.terminal.lines, 2); },
     "order", State::broken,
     "expected \"main fn blocked on pthread join for thread with th_id = 2\" before \"Return result from thread 2 = "
     "100\" (main says it is blocked before the first join), got no \"main fn blocked on pthread join for thread "
     "with th_id = 2\" at all"},
    // rhythm
    {"RhythmHolds", quadrel, as_it_is, "rhythm", State::ok,
     "each line came when it fell due, counted from the first line"},
    {"RhythmLateWithinItsLeeway", quadrel, [](Case &c) { c.learner.terminal.lines[5].at = 2.85; }, "rhythm", State::ok,
     "each line came when it fell due, counted from the first line"},
    {"RhythmALineLate", quadrel, [](Case &c) { c.learner.terminal.lines[5].at = 3.2; }, "rhythm", State::broken,
     "line 6 \"Thread 10 doing some work\" came at 3.2 s, expected at 2.0 s (the 3rd such line)"},
    {"RhythmALineEarly", quadrel, [](Case &c) { c.learner.terminal.lines[5].at = 1.4; }, "rhythm", State::broken,
     "line 6 \"Thread 10 doing some work\" came at 1.4 s, expected at 2.0 s (the 3rd such line)"},
    {"RhythmNothingWritten", quadrel, [](Case &c) { c.learner.terminal.lines.clear(); }, "rhythm", State::broken,
     "nothing written on a terminal"},
    // results
    {"ResultsHold", quadrel, as_it_is, "results", State::ok, "100 and 4, handed back by the workers"},
    {"ResultsWrong", quadrel, [](Case &c) { c.learner.terminal.lines[13].text = "Return result from thread 2 = 0"; },
     "results", State::broken,
     "expected \"Return result from thread 2 = 100\", got \"Return result from thread 2 = 0\""},
    {"ResultsMissing", quadrel, [](Case &c) { c.learner.terminal.lines = without(c.learner.terminal.lines, 15); },
     "results", State::broken, "expected \"Return result from thread 3 = 4\", got no such line"},
    {"ResultsTwice", quadrel,
     [](Case &c) {
         // A second thread-2 result at 10 s. The expected and got strings in the message are
         // identical, so "broken" comes from the repeat, not from a wrong value.
         c.learner.terminal.lines.push_back({kResult2, 10});
     },
     "results", State::broken,
     "expected \"Return result from thread 2 = 100\", got \"Return result from thread 2 = 100\""},
    // memory
    {"MemoryHolds", quadrel, as_it_is, "memory", State::ok,
     "memcheck and AddressSanitizer: no leak, no invalid read or write, every block freed once"},
    {"MemoryHoldsWithoutAddressSanitizer", quadrel, [](Case &c) { c.builds.asan.clear(); }, "memory", State::ok,
     "memcheck: no leak, no invalid read or write, every block freed once"},
    {"MemoryLost", quadrel, [](Case &c) { c.learner.memcheck.err = kMemcheckLost; }, "memory", State::broken,
     "expected no leak and no invalid access; memcheck: \"4 bytes in 1 blocks are definitely lost in loss record 1 "
     "of 1\""},
    {"MemoryUseAfterFree", quadrel, [](Case &c) { c.learner.asan.err = kAsanUseAfterFree; }, "memory", State::broken,
     "expected no leak and no invalid access; AddressSanitizer: \"AddressSanitizer: heap-use-after-free on address "
     "0x602000000010 at pc 0x55d1 bp 0x7f sp 0x7f\""},
    {"MemoryLeakSanitizer", quadrel, [](Case &c) { c.learner.asan.err = kLeakSanitizer; }, "memory", State::broken,
     "expected no leak and no invalid access; LeakSanitizer: \"Direct leak of 4 byte(s) in 1 object(s) allocated "
     "from:\""},
    {"MemoryUndefinedBehaviour", quadrel, [](Case &c) { c.learner.asan.err = kUndefined; }, "memory", State::broken,
     "expected no leak and no invalid access; UndefinedBehaviorSanitizer: \"quadrel.c:12:5: runtime error: signed "
     "integer overflow: 2147483647 + 1\""},
    {"MemoryCheckStoppedAtItsBound", quadrel,
     [](Case &c) {
         // A memcheck run that hit its bound is broken even with nothing in its error output.
         c.learner.memcheck.bounded = true;
         // The bound set here, 45 s, is the one the message quotes.
         c.learner.memcheck.bound = 45;
     },
     "memory", State::broken,
     "expected no leak and no invalid access; under memcheck it was still running at its bound of 45 s; stopped"},
    {"MemoryWithoutValgrind", quadrel, [](Case &c) { c.learner.have_valgrind = false; }, "memory", State::not_checked,
     "valgrind is not installed (sudo apt-get install valgrind)"},
    // race
    {"RaceHolds", quadrel, as_it_is, "race", State::ok,
     "helgrind and ThreadSanitizer see every access ordered: no data race"},
    {"RaceHelgrind", quadrel, [](Case &c) { c.learner.helgrind.err = kHelgrindRace; }, "race", State::broken,
     "expected no data race; helgrind: \"Possible data race during read of size 4 at 0x1FFEFFF8 by thread #2\", "
     "\"Address 0x1ffefff8 is on thread #1's stack\""},
    {"RaceThreadSanitizer", quadrel, [](Case &c) { c.learner.tsan.err = kTsanRace; }, "race", State::broken,
     "expected no data race; ThreadSanitizer: \"WARNING: ThreadSanitizer: data race (pid=8)\", \"Location is heap "
     "block of size 4 at 0x7b04 allocated by main thread:\""},
    {"RaceWithoutValgrind", quadrel, [](Case &c) { c.learner.have_valgrind = false; }, "race", State::not_checked,
     "valgrind is not installed (sudo apt-get install valgrind)"},
    // threads
    {"ThreadsHold", quadrel, as_it_is, "threads", State::ok,
     "2 threads created, each ended by itself, main waited in the joins"},
    {"ThreadsHoldWhereMainEnds", pellit, as_it_is, "threads", State::ok,
     "1 thread created, the main thread ended while its worker ran on"},
    {"ThreadsOneMore", quadrel, [](Case &c) { c.learner.trace.threads = 3; }, "threads", State::broken,
     "expected 2 threads created, the kernel saw 3"},
    {"ThreadsOneFewer", quadrel, [](Case &c) { c.learner.trace.threads = 1; }, "threads", State::broken,
     "expected 2 threads created, the kernel saw 1"},
    {"ThreadsAProcess", quadrel,
     [](Case &c) {
         // The kernel trace saw one process started besides the learner's own.
         c.learner.trace.processes = 1;
         // The message quotes this text as it is stored, cut off mid-flag, after "the kernel saw
         // it start one: ".
         c.learner.trace.first_process = "clone(child_stack=NULL, flags=CLONE_CHILD_CLEARTID|CLONE_CHI";
     },
     "threads", State::broken,
     "expected no process but its own, the kernel saw it start one: clone(child_stack=NULL, "
     "flags=CLONE_CHILD_CLEARTID|CLONE_CHI"},
    {"ThreadsLeftOnATerminal", quadrel, [](Case &c) { c.learner.terminal.left_behind = true; }, "threads",
     State::broken, "expected nothing of it left running when it ended, a process it started was still running"},
    {"ThreadsLeftThroughAPipe", quadrel, [](Case &c) { c.learner.pipe.left_behind = true; }, "threads", State::broken,
     "expected nothing of it left running when it ended, a process it started was still running"},
    {"ThreadsLeftIntoAFile", quadrel, [](Case &c) { c.learner.file.left_behind = true; }, "threads", State::broken,
     "expected nothing of it left running when it ended, a process it started was still running"},
    {"ThreadsABadJoin", quadrel,
     [](Case &c) { c.learner.calls.bad_joins = {"pthread_join returned Invalid argument: that thread was detached"}; },
     "threads", State::broken,
     "expected main to wait in pthread_join for each worker; pthread_join returned Invalid argument: that thread "
     "was detached"},
    {"ThreadsNotJoined", quadrel, [](Case &c) { c.learner.calls.joined = 0; }, "threads", State::broken,
     "expected 2 threads joined, 0 were before the process ended"},
    {"ThreadsTheOneNotJoined", quadrel,
     [](Case &c) {
         // The expected join count comes from the reference's run, not a fixed number. With 1
         // here, the message says "expected 1 thread joined".
         c.reference.calls.joined = 1;
         // The learner joined none before the process ended.
         c.learner.calls.joined = 0;
     },
     "threads", State::broken, "expected 1 thread joined, 0 were before the process ended"},
    {"ThreadsEndingWithTheProcess", quadrel, [](Case &c) { c.learner.trace.thread_exits = 0; }, "threads",
     State::broken, "expected 2 workers to end by themselves, the kernel saw 0: the others ended with the process"},
    {"ThreadsMainNeverWaits", quadrel, [](Case &c) { c.learner.trace.main_waited = false; }, "threads", State::broken,
     "expected the main thread to wait in a join for a worker's end, the kernel saw it never wait"},
    {"ThreadsMainReturns", pellit, [](Case &c) { c.learner.trace.main_exit = false; }, "threads", State::broken,
     "expected the main thread to end by itself (pthread_exit) while its worker runs on, the kernel saw the process "
     "end from main instead (exit_group)"},
    {"ThreadsMainEndsFirst", quadrel, [](Case &c) { c.learner.trace.main_exit = true; }, "threads", State::broken,
     "expected the main thread to stay until the process ends, the kernel saw it end by itself first"},
    {"ThreadsNotTraced", quadrel,
     [](Case &c) {
         // An empty trace, so there is nothing for the threads point to count.
         c.learner.trace = {};
         // The strace run itself ended at once. 1 << 8 is reported as status 1, so the value is
         // read the way a wait status keeps an exit code in its second byte.
         c.learner.traced = ended({}, 1 << 8);
     },
     "threads", State::broken, "strace saw nothing of the run (ended by itself at 0.0 s with status 1)"},
    {"ThreadsWithoutStrace", quadrel, [](Case &c) { c.learner.have_strace = false; }, "threads", State::not_checked,
     "strace is not installed (sudo apt-get install strace)"},
    // failure
    {"FailureHolds", quadrel, as_it_is, "failure", State::ok,
     "a failed pthread_create is reported as the lesson reports it, with a failure status, and the other worker is "
     "still joined"},
    {"FailureHoldsWithOneWorker", pellit, as_it_is, "failure", State::ok,
     "a failed pthread_create is reported as the lesson reports it, with a failure status"},
    {"FailureSaidWithStatusZero", quadrel, [](Case &c) { c.learner.failures[0].status = kExit0; }, "failure",
     State::broken, "with pthread_create's first call failing, expected a status that says failure, got status 0"},
    {"FailureUnsaid", quadrel, [](Case &c) { c.learner.failures[0].err.clear(); }, "failure", State::broken,
     "with pthread_create's first call failing, expected a message on standard error, got none"},
    {"FailureOtherWorkerNotJoined", quadrel, [](Case &c) { c.learner.failures[1].lines.resize(1); }, "failure",
     State::broken,
     "with pthread_create's second call failing, after line 1 at 0.0 s: expected \"Return result from thread 2 = "
     "100\", got the end of the output (ended by itself at 0.1 s with status 1)"},
    {"FailureOfAThirdCall", quadrel,
     [](Case &c) {
         // Gives the reference a third failure run, so a failure of the third pthread_create call
         // is judged. Its only line is the join line for thread 2.
         c.reference.failures.push_back(ended({{kJoin2, 0}}, kExit1));
         // The learner's third-failure run joins thread 3 instead. Index 2 is reported as "third
         // call", and its one line is compared with the reference's.
         c.learner.failures.push_back(ended({{kJoin3, 0}}, kExit1));
     },
     "failure", State::broken,
     "with pthread_create's third call failing, line 1 at 0.0 s: expected \"main fn blocked on pthread join for "
     "thread with th_id = 2\", got \"main fn blocked on pthread join for thread with th_id = 3\""},
    {"FailureRunStoppedAtItsBound", quadrel,
     [](Case &c) {
         // The first failure run, with pthread_create's first call failing, was still running when
         // its bound came.
         c.learner.failures[0].bounded = true;
         // The message quotes this 20 s bound, not the terminal's.
         c.learner.failures[0].bound = 20;
     },
     "failure", State::broken,
     "with pthread_create's first call failing it was still running at its bound of 20 s; stopped"},
    // redirected
    {"RedirectedHolds", quadrel, as_it_is, "redirected", State::ok, "through a pipe and into a file, nothing lost"},
    {"RedirectedHoldsInAWatch", pellit, as_it_is, "redirected", State::ok,
     "through a pipe and into a file, nothing lost, as many lines in the watch as on a terminal"},
    {"RedirectedPipeLosesALine", quadrel, [](Case &c) { c.learner.pipe.lines.pop_back(); }, "redirected", State::broken,
     "through a pipe: after line 15 at 10.0 s: expected \"Return result from thread 3 = 4\", got the end of the "
     "output (ended by itself at 10.0 s with status 0)"},
    {"RedirectedFileLosesALine", quadrel, [](Case &c) { c.learner.file.lines.pop_back(); }, "redirected", State::broken,
     "into a file: after line 15 at 10.0 s: expected \"Return result from thread 3 = 4\", got the end of the output "
     "(ended by itself at 10.0 s with status 0)"},
    {"RedirectedNothingBeforeTheBound", pellit,
     [](Case &c) {
         // The pipe run is replaced with an empty one that ended.
         c.learner.pipe = ended({});
         // Marking it bounded makes the message say it was still running, even though it was built
         // by ended.
         c.learner.pipe.bounded = true;
         // The pipe's own bound, 23 s, appears in the message with the "through a pipe:" prefix.
         c.learner.pipe.bound = 23;
     },
     "redirected", State::broken,
     "through a pipe: nothing written: it was still running at its bound of 23 s; stopped"},
    // endless
    {"EndlessHolds", pellit, as_it_is, "endless", State::ok, "still writing 3.0 s after its first line, until stopped"},
    {"EndlessEndsByItself", pellit, [](Case &c) { c.learner.terminal = ended({{kPaused, 0}}); }, "endless",
     State::broken, "expected it to write on until stopped; it ended by itself at 0.0 s with status 0"},
    {"EndlessFallsSilent", pellit, [](Case &c) { c.learner.terminal.lines.resize(3); }, "endless", State::broken,
     "expected a line in the last second before Ctrl-C at 3.0 s, the last came at 1.0 s"},
};

// A fixture with no state of its own; each instance gets one kCases row through GetParam.
class PointJudge : public testing::TestWithParam<PointCase> {};

// Checks both the wording and the state one point gives for one changed run.
TEST_P(PointJudge, SaysWhatHoldsOrWhatWasExpectedAndSeen)
{
    const PointCase &p = GetParam();
    // A fresh case for every row, so a change never carries over to a later row.
    Case c = p.made();
    p.change(c);
    // Looks the point up by the row's name. A null result means no point has that name.
    const Point *point = point_named(p.point);
    // ASSERT, not EXPECT: the lines below would dereference a null point.
    ASSERT_NE(point, nullptr) << p.point;
    // Checks that the row's point belongs to its lesson, for example endless only on pellit.
    // Otherwise a row could judge a point the lesson never gets.
    ASSERT_TRUE(point->applies(c.lesson));
    // Only the point's own judge runs here, not the whole report. So the text has no "(see ...)"
    // reference, which the row's text leaves out too.
    const Finding f = point->judge(c.evidence());
    EXPECT_EQ(f.text, p.text);
    // Compared as ints so a mismatch prints plain numbers. The expected state's report wording
    // follows them.
    EXPECT_EQ(static_cast<int>(f.state), static_cast<int>(p.state)) << words(p.state).report;
}

// Instances are named from each row's name through PrintTo above.
INSTANTIATE_TEST_SUITE_P(Points, PointJudge, testing::ValuesIn(kCases), testing::PrintToStringParamName());

// The points that a lesson is judged on, in the report's order: those that
// every lesson has, its order and results where it has them, endless where it
// never ends; a broken point sends the reader to where to read more.
struct LessonCase {
    // Becomes the instance's name, so it has to be a valid, unique name for GoogleTest.
    const char *name;
    Case (*made)();
    // The point names in the exact order the report must give them.
    std::vector<std::string> points;
};

void PrintTo(const LessonCase &c, std::ostream *os)
{
    *os << c.name;
}

// Quadrel has order and results but never ends; pellit never ends and has neither. Bare has only
// the points every lesson gets.
const LessonCase kLessons[] = {
    {"Quadrel", quadrel, {"lines", "order", "rhythm", "results", "memory", "race", "threads", "failure", "redirected"}},
    {"Pellit", pellit, {"lines", "rhythm", "memory", "race", "threads", "failure", "redirected", "endless"}},
    {"ALessonWithoutKnowledge", bare, {"lines", "rhythm", "memory", "race", "threads", "failure", "redirected"}},
};

class Judge : public testing::TestWithParam<LessonCase> {};

TEST_P(Judge, GivesEachPointOfTheLessonInOrder)
{
    // The lesson is used unchanged, so every point it is judged on must hold.
    const Case c = GetParam().made();
    std::vector<std::string> names;
    // Judges the whole report; "mistakes.md" is passed as judge's second argument. Verdicts come
    // back in report order, which is checked below.
    for (const Verdict &v : judge(c.evidence(), "mistakes.md").verdicts) {
        names.push_back(v.point);
        // Each verdict must be ok for the unchanged lesson; a failure prints the point and its
        // words.
        EXPECT_EQ(v.state, State::ok) << v.point << ": " << v.text;
    }
    // Compares the whole list, so a missing point, an extra point or a wrong order all fail here.
    EXPECT_EQ(names, GetParam().points);
}

INSTANTIATE_TEST_SUITE_P(Lessons, Judge, testing::ValuesIn(kLessons), testing::PrintToStringParamName());

// Checks that a broken verdict's words end with a reference to read more, and that the reference
// differs by point.
TEST(Judge, SendsTheReaderWhereToReadMore)
{
    Case c = quadrel();
    // Breaks lines by dropping the last line.
    c.learner.terminal.lines.pop_back();
    // Breaks memory with the memcheck leak output. The two broken points should point to two
    // different references.
    c.learner.memcheck.err = kMemcheckLost;
    // Keyed by point. A point with no verdict reads back as an empty string, so the matchers fail
    // instead of crashing.
    std::map<std::string, std::string> said;
    for (const Verdict &v : judge(c.evidence(), "mistakes.md").verdicts) {
        said[v.point] = v.text;
    }
    // The lines point sends the reader to the lesson's own page, quadrel(1), at the very end of
    // its words.
    EXPECT_THAT(said["lines"], testing::EndsWith(" (see quadrel(1))"));
    // The memory point sends the reader to the checker's page, under "memory".
    EXPECT_THAT(said["memory"], testing::HasSubstr(" (see threads-check(1), memory)"));
}

} // namespace

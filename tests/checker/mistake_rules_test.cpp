// Each classic mistake's rule on its own, and their precedence: from hand-made
// runs that show it, the one mistake named, on its point, with its link; and
// none where the runs show none.
#include "made_up.hpp"

#include "points.hpp"
#include "text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace made_up;

struct MistakeCase {
    const char *name;
    Case (*made)();
    void (*change)(Case &c);
    const char *title; // "" for none
    const char *point; // whose line names it
};

void PrintTo(const MistakeCase &c, std::ostream *os)
{
    *os << c.name;
}

// memcheck's records, as it writes them, for a block read after it was freed by
// `freer` and for a block lost that was allocated by `allocator`.
std::string freed_read(const std::string &freer)
{
    return "==7== Invalid read of size 4\n"
           "==7==    at 0x1092A4: thread_fn_callback (quadrel.cpp:21)\n"
           "==7==    by 0x4859A1A: start_thread (pthread_create.c:442)\n"
           "==7==  Address 0x4a4b040 is 0 bytes inside a block of size 4 free'd\n"
           "==7==    at 0x484317B: free (vg_replace_malloc.c:872)\n"
           "==7==    by 0x1092A0: " +
           freer +
           "\n"
           "==7==  Block was alloc'd at\n"
           "==7==    at 0x48407B4: calloc (vg_replace_malloc.c:1340)\n"
           "==7== \n";
}

std::string lost(const std::string &allocator)
{
    return "==7== 4 bytes in 1 blocks are definitely lost in loss record 1 of 1\n"
           "==7==    at 0x48407B4: calloc (vg_replace_malloc.c:1340)\n"
           "==7==    by 0x1091F7: " +
           allocator +
           "\n"
           "==7== \n";
}

std::string helgrind_race(const std::string &address)
{
    return "==5== Possible data race during read of size 4 at 0x1FFEFFF8 by thread #2\n"
           "==5==  Address " +
           address +
           "\n"
           "==5== ----------------------------------------------------------------\n";
}

const char *const kByWorker =
    "thread_fn_callback (quadrel.cpp:20)\n==7==    by 0x4859A1A: start_thread (pthread_create.c:442)";
const char *const kByMain = "main (quadrel.cpp:88)";

void results_wrong(Case &c)
{
    c.learner.terminal.lines[13].text = "Return result from thread 2 = 21845";
}

const MistakeCase kCases[] = {
    {"None", quadrel, [](Case &) {}, "", ""},
    {"NoneForALostLine", quadrel, [](Case &c) { c.learner.terminal.lines.pop_back(); }, "", ""},
    {"ResultAsALocal", quadrel,
     [](Case &c) {
         results_wrong(c);
         c.builds.warnings =
             "quadrel.c:31:12: warning: function returns address of local variable [-Wreturn-local-addr]";
     },
     "quadrel: the result as the address of a local", "results"},
    {"ResultAsALocalUnwarned", quadrel, results_wrong, "", ""},
    {"ArgumentFreedTwice", quadrel,
     [](Case &c) { c.learner.memcheck.err = "==7== Invalid free() / delete / delete[] / realloc()\n==7== \n"; },
     "quadrel: main frees the argument block too", "memory"},
    {"ArgumentOnTheStack", quadrel,
     [](Case &c) { c.learner.helgrind.err = helgrind_race("0x1ffefff8 is on thread #1's stack"); },
     "quadrel: the argument as the address of a local", "race"},
    {"OneBlockForBoth", quadrel,
     [](Case &c) { c.learner.helgrind.err = helgrind_race("0x4a4b040 is 0 bytes inside a block of size 4 alloc'd"); },
     "quadrel: one argument block for both workers", "race"},
    {"ArgumentReadAfterFree", quadrel, [](Case &c) { c.learner.memcheck.err = freed_read(kByWorker); },
     "quadrel: the argument read after it is freed", "memory"},
    {"ArgumentFreedByMain", quadrel,
     [](Case &c) {
         c.learner.memcheck.err = freed_read(kByMain);
         c.learner.asan.err = "==9==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020\n"
                              "freed by thread T0 here:\n";
     },
     "quadrel: main frees the argument block too", "memory"},
    {"DetachedThenJoined", quadrel,
     [](Case &c) { c.learner.calls.bad_joins = {"pthread_join returned Invalid argument: that thread was detached"}; },
     "quadrel: a detached worker, joined", "threads"},
    {"JoinedTwice", quadrel,
     [](Case &c) {
         c.learner.calls.bad_joins = {"pthread_join returned No such process: that thread had already been joined"};
     },
     "quadrel: the same worker joined twice", "threads"},
    {"NoJoin", quadrel, [](Case &c) { c.learner.calls.joined = 0; }, "quadrel: main returns without joining",
     "threads"},
    {"ResultNeverFreed", quadrel, [](Case &c) { c.learner.memcheck.err = lost(kByWorker); },
     "quadrel: main never frees a result", "memory"},
    {"ArgumentNeverFreed", quadrel, [](Case &c) { c.learner.memcheck.err = lost(kByMain); },
     "quadrel: the worker never frees its argument", "memory"},
    // A record ends at its blank line: the next one's stack is not its own.
    {"ArgumentNeverFreedBeforeAnotherRecord", quadrel,
     [](Case &c) { c.learner.memcheck.err = lost(kByMain) + lost(kByWorker); },
     "quadrel: the worker never frees its argument", "memory"},
    // A rule that holds names nothing where its point could not be checked.
    {"NoneWhereThePointIsNotChecked", quadrel,
     [](Case &c) {
         c.learner.have_strace = false;
         c.learner.calls.bad_joins = {"pthread_join returned Invalid argument: that thread was detached"};
     },
     "", ""},
    // Where the runs show two, the one listed first in the lesson's rules is named.
    {"ResultAsALocalBeforeADoubleFree", quadrel,
     [](Case &c) {
         results_wrong(c);
         c.builds.warnings = "warning: [-Wreturn-stack-address]";
         c.learner.memcheck.err = "==7== Invalid free() / delete / delete[] / realloc()\n==7== \n";
     },
     "quadrel: the result as the address of a local", "results"},
    {"DoubleFreeBeforeARace", quadrel,
     [](Case &c) {
         c.learner.memcheck.err = "==7== Invalid free() / delete / delete[] / realloc()\n==7== \n";
         c.learner.helgrind.err = helgrind_race("0x1ffefff8 is on thread #1's stack");
     },
     "quadrel: main frees the argument block too", "memory"},
    {"RaceBeforeALeak", quadrel,
     [](Case &c) {
         c.learner.memcheck.err = lost(kByMain);
         c.learner.tsan.err = "WARNING: ThreadSanitizer: data race (pid=8)\n  Location is heap block of size 4\n";
     },
     "quadrel: one argument block for both workers", "race"},
    {"BadJoinBeforeNoJoin", quadrel,
     [](Case &c) {
         c.learner.calls.joined = 0;
         c.learner.calls.bad_joins = {"pthread_join returned Invalid argument: that thread was detached"};
     },
     "quadrel: a detached worker, joined", "threads"},
    // pellit
    {"PellitNone", pellit, [](Case &) {}, "", ""},
    {"TextInALocalArrayRead", pellit,
     [](Case &c) {
         c.learner.memcheck.err = "==7== Invalid read of size 1\n==7==  Address 0x1ffefff0 is on thread #1's stack\n";
     },
     "pellit: the text in a local array", "memory"},
    {"TextInALocalArrayRaced", pellit,
     [](Case &c) { c.learner.helgrind.err = helgrind_race("0x1ffefff8 is on thread #1's stack"); },
     "pellit: the text in a local array", "race"},
    {"TextInALocalArrayGarbled", pellit, [](Case &c) { c.learner.terminal.lines[2].text = "Input is : \x01\xff"; },
     "pellit: the text in a local array", "lines"},
    {"ReturnInsteadOfPthreadExit", pellit,
     [](Case &c) {
         c.learner.terminal = ended({{kPaused, 0}, {kInput, 0}});
         c.learner.trace.main_exit = false;
     },
     "pellit: return instead of pthread_exit", "endless"},
    {"TextAsTheFormat", pellit,
     [](Case &c) {
         c.learner.terminal.lines[0].text = "I am thread 1, child thread of main threadThe execution of main";
         c.builds.warnings = "pellit.c:9:5: warning: format not a string literal and no format arguments "
                             "[-Wformat-security]";
     },
     "pellit: the text as the format", "lines"},
    {"NoLineBuffering", pellit, [](Case &c) { c.learner.pipe = ended({}); }, "pellit: no line buffering", "redirected"},
    {"NoLineBufferingNotWhereTheLinesAreWrong", pellit,
     [](Case &c) {
         c.learner.pipe = ended({});
         c.learner.terminal.lines[0].text = "something else";
     },
     "", ""},
    {"GarbledBeforeTheFormat", pellit,
     [](Case &c) {
         c.learner.terminal.lines[2].text = "Input is : \x01\xff";
         c.builds.warnings = "[-Wformat-nonliteral]";
     },
     "pellit: the text in a local array", "lines"},
};

class MistakeRule : public testing::TestWithParam<MistakeCase> {};

TEST_P(MistakeRule, NamesTheOneMistakeTheRunsShow)
{
    const MistakeCase &m = GetParam();
    Case c = m.made();
    m.change(c);
    std::vector<std::string> named;
    const Judgement judged = judge(c.evidence(), "docs/mistakes.md");
    for (const Verdict &v : judged.verdicts) {
        if (v.text.find("classic mistake") != std::string::npos) {
            named.push_back(v.point);
            EXPECT_EQ(v.state, State::broken);
            EXPECT_THAT(v.text, testing::EndsWith("; this is the classic mistake \"" + std::string(m.title) +
                                                  "\": docs/mistakes.md#" + slug(m.title)));
        }
    }
    if (*m.title == '\0') {
        EXPECT_THAT(named, testing::IsEmpty());
        EXPECT_FALSE(judged.mistake.has_value());
    } else {
        EXPECT_THAT(named, testing::ElementsAre(m.point));
        ASSERT_TRUE(judged.mistake.has_value());
        EXPECT_EQ(judged.mistake->title, m.title);
        EXPECT_EQ(judged.mistake->point, m.point);
        EXPECT_EQ(judged.mistake->link, "docs/mistakes.md#" + slug(m.title));
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, MistakeRule, testing::ValuesIn(kCases), testing::PrintToStringParamName());

// Every rule of every lesson has a row above that names it.
TEST(MistakeRules, EachHasARow)
{
    for (const Knowledge *k : every_lesson()) {
        for (const check::MistakeRule &rule : k->mistakes) {
            const bool covered = std::any_of(std::begin(kCases), std::end(kCases), [&](const MistakeCase &c) {
                return rule.title == c.title && rule.point == c.point;
            });
            EXPECT_TRUE(covered) << rule.title << " on " << rule.point;
        }
    }
}

} // namespace

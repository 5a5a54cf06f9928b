// The classic mistakes page and the judges of its plain runs: the page's entries
// are the checker's mistakes, one for one; its lists of outcomes are read as
// they are written; each judge names what a run showed. (Running the entries is
// each lesson's: mistake_runs_test.cpp.)
#include "mistake_runs.hpp"

#include "docs.hpp"
#include "knowledge.hpp"
#include "lines.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <set>

namespace {

// The page's entries are the checker's mistakes (check/lessons), one for one,
// and each is run as a row of mistake_runs.cpp says.
TEST(MistakesPage, HasAnEntryForEachMistakeOfTheChecker)
{
    // The page's headings, the titles of every mistake rule of every lesson the checker knows, and
    // the headings of the run rows are each gathered into a set, and all three sets must be equal.
    const std::vector<std::string> entries = headings(kPage);
    std::set<std::string> mistakes;
    // A title used by two lessons counts once here, so each set can only be compared by which
    // titles it holds.
    for (const check::Knowledge *k : check::every_lesson()) {
        for (const check::MistakeRule &rule : k->mistakes) {
            mistakes.insert(rule.title);
        }
    }
    std::set<std::string> rows;
    for (const Mistake &row : mistake_rows()) {
        rows.insert(row.heading);
    }
    // The page's headings are turned into a set before the comparison, so only which headings
    // appear is checked here, not how often.
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), mistakes);
    EXPECT_EQ(rows, mistakes);
    // The set of rows drops repeated headings, so a size that differs from the full row list means
    // two rows name the same mistake.
    EXPECT_EQ(rows.size(), mistake_rows().size()) << "a mistake has two rows";
}

// The reader of an entry's outcomes takes the bullets under the lead-in in that
// entry alone, up to the end of the list.
TEST(MistakesPage, OutcomesAreReadFromTheirListAlone)
{
    // The sample page tries each edge at once: a bullet before the lead-in, a blank line after it,
    // a bullet that runs onto an indented second line, text after the bold name, a plain line that
    // ends the list, a bullet after that line, and a second entry with its own list.
    const std::string page = "## one\n"
                             "- **not listed**: a bullet before the lead-in\n"
                             "Outcomes of plain runs (built with `g++ -O2`):\n"
                             "\n"
                             "- **first**: what it looks like,\n"
                             "  and counts\n"
                             "- **second** as well\n"
                             "After the list.\n"
                             "- **after the list**\n"
                             "## two\n"
                             "Outcomes of plain runs:\n"
                             "- **other entry's**\n";
    // Only the two bullets between the lead-in and the line "After the list." are read, each as
    // the bold text alone, so "what it looks like" and "as well" are not part of the outcome.
    EXPECT_THAT(outcomes_named(page, "one"), testing::ElementsAre("first", "second"));
    EXPECT_THAT(outcomes_named(page, "two"), testing::ElementsAre("other entry's"));
    // A heading that the page does not have gives no outcomes rather than a failure.
    EXPECT_THAT(outcomes_named(page, "three"), testing::IsEmpty());
    // Text between the lead-in and the first bullet means the entry has no list at all, so the
    // later bullet is not taken.
    EXPECT_THAT(outcomes_named("## one\nOutcomes of plain runs:\nText.\n- **late**\n", "one"), testing::IsEmpty());
}

// A judge's case: what a run wrote, how it ended, and the outcome it is.
struct JudgeCase {
    const char *name;
    // The function under test: it gets the built recording and returns the name of the outcome.
    Judge judge;
    // Standard output, one string per line; each becomes a line of the recording stamped at time
    // 0.
    std::vector<std::string> out;
    std::string err;
    int status; // as waitpid reports it
    // The name the judge must return; kSomethingElse where the run matches no outcome that the
    // page names.
    std::string outcome;
};
PRINTS_AS_ITS_NAME(JudgeCase)

constexpr int kExit0 = 0;
// A wait status keeps the exit code in its second byte, so exit 1 is 1 << 8 = 256, while a process
// killed by a signal carries the signal number in the low bits, which is why kKilled and SIGABRT
// are used as they are.
constexpr int kExit1 = 1 << 8;
constexpr int kKilled = SIGKILL;
// Each failed join writes this line, so two failed joins give it twice; "OneJoinFailed" has it
// once and must not pass for the same outcome.
const std::string kEinval = "quadrel: pthread_join: Invalid argument\n";
// A worker line carrying a large number, used by the freed_block_read cases for what a worker
// writes after reading a freed block.
const std::string kGarbage = "Thread 1458483793 doing some work";

// Takes the first list by value, appends the second to it and returns it, so callers can join two
// lists in one expression, such as ten copies of kWork10 followed by the join lines.
std::vector<std::string> plus(std::vector<std::string> lines, const std::vector<std::string> &more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// Made on first use: the judges and their lines live in another file, whose
// constants are made when it is loaded, in no order with this one's.
const std::vector<JudgeCase> &judge_cases()
{
    // Most named outcomes are paired with a near case that must fall to kSomethingElse:
    // "TenAndNothing" and "NineAndNothing" differ only by one kWork10 line, and "GlibcAborts" and
    // "AbortUnsaid" differ only in what standard error holds.
    static const std::vector<JudgeCase> cases = {
        {"BothReadZero",
         stack_argument,
         {kJoin2, "Return result from thread 2 = 0", kJoin3, "Return result from thread 3 = 0"},
         "",
         kExit0,
         "both read 0"},
        {"TenAndZero", stack_argument, quadrel_lines(10, 0), "", kExit0, "read 10 and 0"},
        {"ResultsWithoutTheirLines",
         stack_argument,
         {kJoin2, "Return result from thread 2 = 4", kJoin3, kResult3},
         "",
         kExit0,
         kSomethingElse},
        {"WritesOn",
         stack_argument,
         {kJoin2, "Thread 32600 doing some work", "Thread 32600 doing some work"},
         "",
         kKilled,
         "a worker writes on"},
        {"WritesOnBesideAResult",
         stack_argument,
         {kJoin2, kWork2, "Thread 32648 doing some work", kWork2, "Return result from thread 2 = 4", kJoin3,
          "Thread 32648 doing some work"},
         "",
         kKilled,
         "a worker writes on"},
        {"StoppedEarly", stack_argument, {kJoin2, kWork10}, "", kKilled, kSomethingElse},
        {"OneLargeNumber", freed_block_read, {kJoin2, kGarbage, kGarbage}, "", kKilled, "one large number"},
        {"LargeAndTwo",
         freed_block_read,
         {kGarbage, kWork2, kJoin2, kWork2, kGarbage},
         "",
         kKilled,
         "a large number and 2"},
        {"TwoLargeNumbers",
         freed_block_read,
         {kJoin2, kGarbage, "Thread 2015642817 doing some work"},
         "",
         kKilled,
         "two large numbers"},
        {"CutByTheStop",
         freed_block_read,
         {kGarbage, kJoin2, kGarbage, "Thread 14584" + kNoNewline},
         "",
         kKilled,
         "one large number"},
        {"TenAndALargeNumber", freed_block_read,
         plus(times(10, kWork10), {kJoin2, kGarbage, kResult2, kJoin3, kGarbage}), "", kKilled,
         "10 and a large number"},
        {"TenAndNothing", freed_block_read,
         plus(times(10, kWork10), {kJoin2, kResult2, kJoin3, "Return result from thread 3 = 1859444388"}), "", kExit0,
         "10 and nothing"},
        {"TenAndTwo", freed_block_read, quadrel_lines(10, 2), "", kExit0, "10 and 2"},
        {"NineAndNothing", freed_block_read,
         plus(times(9, kWork10), {kJoin2, kResult2, kJoin3, "Return result from thread 3 = 1859444388"}), "", kExit0,
         kSomethingElse},
        {"GlibcAborts",
         freed_block_read,
         {kWork2, kJoin2, kWork2},
         "double free or corruption (fasttop)\n",
         SIGABRT,
         "glibc aborts"},
        {"AbortUnsaid", freed_block_read, {kWork2, kJoin2, kWork2}, "", SIGABRT, kSomethingElse},
        {"GarbageTorn",
         freed_block_read,
         {kJoin2, kGarbage, "Thread Thread 1458483793 doing some work"},
         "",
         kKilled,
         kSomethingElse},
        {"LessonsLines", lessons_lines, quadrel_lines(10, 2), "", kExit0, "the lesson's lines"},
        {"LessonLessALine", lessons_lines, plus(quadrel_lines(9, 2), times(9, kWork10)), "", kExit0, kSomethingElse},
        {"NoWorkerLine", detached_then_joined, {kJoin2, kJoin3}, kEinval + kEinval, kExit1, "no worker line"},
        {"OneWorkerLine", detached_then_joined, {kWork2, kJoin2, kJoin3}, kEinval + kEinval, kExit1, "one worker line"},
        {"BothFirstLines",
         detached_then_joined,
         {kJoin2, kWork10, kJoin3, kWork2},
         kEinval + kEinval,
         kExit1,
         "both workers' first lines"},
        {"ALineTwice",
         detached_then_joined,
         {kJoin2, kJoin3, kWork10, kWork10},
         kEinval + kEinval,
         kExit1,
         "a line twice"},
        {"BothLinesTwice", no_join, {kWork2, kWork2, kWork10, kWork10}, "", kExit0, "both lines twice"},
        {"ALineThrice", no_join, {kWork2, kWork2, kWork2}, "", kExit0, kSomethingElse},
        {"CutShort",
         detached_then_joined,
         {kJoin2, kJoin3, "Thread " + kNoNewline},
         kEinval + kEinval,
         kExit1,
         "a torn line"},
        {"OneJoinFailed", detached_then_joined, {kJoin2, kJoin3}, kEinval, kExit1, kSomethingElse},
        {"NoJoinNothing", no_join, {}, "", kExit0, "no worker line"},
        {"NoJoinRunTogether", no_join, {"Thread Thread 10 doing some work", kWork2}, "", kExit0, "a torn line"},
        {"ReturnNoWorkerLine", return_from_main, {kPaused}, "", kExit0, "no worker line"},
        {"ReturnLineTwice", return_from_main, {kInput, kPaused, kInput}, "", kExit0, "a line twice"},
        {"ReturnCutShort", return_from_main, {kPaused, "Input is : " + kNoNewline}, "", kExit0, "a torn line"},
        {"ReturnWithoutMain", return_from_main, {kInput}, "", kExit0, kSomethingElse},
        {"NoSuchProcess", joined_twice, plus(quadrel_lines(10, 0), {"Return result from thread 3 = 0"}),
         "quadrel: pthread_join: No such process\n", kExit1, kSomethingElse},
        {"JoinedTwice", joined_twice, plus(times(10, kWork10), {kWork2, kJoin2, kWork2, kResult2, kJoin3}),
         "quadrel: pthread_join: No such process\n", kExit1, "No such process"},
        {"NoResultLine", result_on_the_stack, plus(times(10, kWork10), {kWork2, kJoin2, kWork2, kJoin3}), "", kExit1,
         "no result line"},
        {"AResultLine", result_on_the_stack, plus(times(10, kWork10), {kWork2, kJoin2, kWork2, kResult2, kJoin3}), "",
         kExit1, kSomethingElse},
        {"NeverWhole",
         local_array,
         {kPaused, "Input is : \x01\xff", "Input is : \x01\xff"},
         "",
         kKilled,
         "never whole"},
        {"WholeAtFirst", local_array, {kInput, kPaused, "Input is : I am"}, "", kKilled, "whole at first"},
        {"AlwaysWhole", local_array, {kPaused, kInput, kInput}, "", kKilled, "always whole"},
        {"WholeLater", local_array, {kPaused, "Input is : I am", kInput}, "", kKilled, kSomethingElse},
        {"Nothing", no_line_buffering, {}, "", kKilled, "nothing within 3 s"},
        {"LineByLine", no_line_buffering, {kPaused, kInput, kInput}, "", kKilled, "line by line"},
        {"WorkerFirst", no_line_buffering, {kInput, kPaused, kInput}, "", kKilled, "line by line"},
        {"ABlock", no_line_buffering, {kPaused, kInput, "Input is : I am" + kNoNewline}, "", kKilled, kSomethingElse},
        {"MainsLineFirst", text_as_format, {kPaused}, "", kKilled, "main's line first"},
        {"GluedInFront", text_as_format, {kText + kText + kPaused}, "", kKilled, "glued in front"},
        {"CutMainsLine", text_as_format, {kText + "The execution"}, "", kKilled, kSomethingElse},
    };
    // The reference is to the function's static vector, which lives until the program ends, so
    // ValuesIn can read it at any time.
    return cases;
}

class Judges : public testing::TestWithParam<JudgeCase> {};

TEST_P(Judges, NameWhatARunShowed)
{
    const JudgeCase &c = GetParam();
    // Only the lines, standard error and wait status are filled in, and every line is stamped at
    // time 0, so these cases judge text and status alone, not timing.
    Recording r{.lines = {}, .err = c.err, .status = c.status};
    for (const std::string &line : c.out) {
        r.lines.push_back({line, 0});
    }
    // The judge's outcome must match the expected name exactly as a string, so a change to an
    // outcome's wording on either side fails the case.
    EXPECT_EQ(c.judge(r), c.outcome);
}

// Each case becomes its own test, named by how JudgeCase prints, so the case names must be unique
// and usable as test names.
INSTANTIATE_TEST_SUITE_P(Mistakes, Judges, testing::ValuesIn(judge_cases()), testing::PrintToStringParamName());

} // namespace

// The classic mistakes page's entries of one lesson (PROGRAM_NAME), kept true:
// each entry's diff is applied to a copy of the lesson's source, the entry's own
// commands build and run it, and every line of the report that the page quotes
// must come; the same commands on the lesson as it is must not give the report.
#include "mistake_runs.hpp"

#include "build.hpp"
#include "docs.hpp"
#include "status.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <iostream>
#include <map>
#include <sstream>

namespace {

std::vector<Mistake> rows_of_this_lesson()
{
    std::vector<Mistake> mine;
    std::copy_if(mistake_rows().begin(), mistake_rows().end(), std::back_inserter(mine),
                 [](const Mistake &row) { return lesson_of(row) == PROGRAM_NAME; });
    return mine;
}

class MistakeTest : public testing::TestWithParam<Mistake> {
protected:
    void SetUp() override
    {
        if (kEmulated) {
            SKIP_FOR_THIS_BUILD("the page's commands build for this machine, which the build's fast sleep is not for");
        }
        REQUIRE_TOOL(GIT, "git");
        if (GetParam().tool == Tool::valgrind) {
            REQUIRE_TOOL(VALGRIND, "valgrind");
        }
        if (GetParam().tool == Tool::strace) {
            REQUIRE_TOOL(STRACE, "strace");
        }
    }
};

class Mistakes : public MistakeTest {};

// The diff applies and changes the lesson; the commands then give every key line.
TEST_P(Mistakes, ShowWhatThePageQuotes)
{
    const Mistake &row = GetParam();
    const Entry e = entry(row.heading);
    ASSERT_FALSE(e.report.empty());
    Tree tree(lesson_of(row));
    ASSERT_NO_FATAL_FAILURE(tree.apply(e));

    const std::vector<std::string> out = run_commands(row, e, tree);
    for (const std::string &quote : e.report) {
        EXPECT_TRUE(shows(out, quote)) << "not in the report: " << quote << "\nwhat came:\n"
                                       << testing::PrintToString(out);
        const auto line =
            std::find_if(out.begin(), out.end(), [&](const std::string &l) { return quoted_as(quote, l); });
        if (line != out.end()) {
            EXPECT_TRUE(specific(quote, *line));
        }
    }
}

// The plain runs of the mistaken lesson (g++ -O2, no tool), a few dozen of them
// to each output, a few at a time; each run's outcome must be one that the page
// names. How often each came is printed, never judged: that is the machine's.
TEST_P(Mistakes, PlainRunsShowOnlyWhatThePageNames)
{
    const Mistake &row = GetParam();
    const Plain &plain = row.plain;
    const std::vector<std::string> named = outcomes_named(prose(kPage), row.heading);
    ASSERT_FALSE(named.empty()) << "no outcomes under \"" << kOutcomesLeadIn << "\" in " << row.heading;
    Tree tree(lesson_of(row));
    ASSERT_NO_FATAL_FAILURE(tree.apply(entry(row.heading)));
    Recording built = record({.argv = {"/bin/sh", "-c", "g++ -O2 -o plain " + tree.source.string()}, .dir = tree.dir});
    ASSERT_THAT(built.status, ExitedWith(0)) << built.err;

    // Every run of every output, so many at a time.
    std::vector<Spawn> spawns;
    for (const Output output : plain.outputs) {
        for (int i = 0; i < kRunsToEachOutput; i++) {
            spawns.push_back({.argv = {(tree.dir / "plain").string()},
                              .output = output,
                              .env = plain.fast_sleep ? kFastSleep : std::vector<std::string>{},
                              .stop_after_lines = plain.stop_after_lines,
                              .stop_after_seconds = plain.stop_after_seconds});
        }
    }
    std::vector<Recording> runs;
    for (std::size_t from = 0; from < spawns.size(); from += static_cast<std::size_t>(plain.at_once)) {
        std::vector<std::future<Recording>> batch;
        for (std::size_t i = from; i < std::min(from + static_cast<std::size_t>(plain.at_once), spawns.size()); i++) {
            batch.push_back(std::async(std::launch::async, [&spawn = spawns[i]] { return record(spawn); }));
        }
        for (std::future<Recording> &run : batch) {
            runs.push_back(run.get());
        }
    }

    const char *output_names[] = {"terminal", "pipe", "file"};
    std::map<std::string, std::map<std::string, int>> seen; // by output, by outcome
    for (std::size_t i = 0; i < runs.size(); i++) {
        const Recording &r = runs[i];
        const std::string where = output_names[static_cast<int>(spawns[i].output)];
        const std::string outcome = plain.judge(r);
        seen[where][outcome]++;
        std::ostringstream about;
        about << where << " run " << i % kRunsToEachOutput + 1 << ": \"" << outcome
              << "\"\nwhat came: " << testing::PrintToString(all_lines(r)) << ", wait status " << r.status;
        const std::string what = about.str();
        EXPECT_THAT(named, testing::Contains(outcome)) << what << "\nwhich the page does not name";
        if (plain.status >= 0) {
            EXPECT_THAT(r.status, ExitedWith(plain.status)) << what;
        } else { // ended by itself or stopped, but never a crash that the page does not name
            EXPECT_FALSE(WIFSIGNALED(r.status) && WTERMSIG(r.status) != SIGKILL && WTERMSIG(r.status) != plain.crash)
                << what;
        }
    }
    for (const auto &[where, outcomes] : seen) {
        std::cout << "[ outcomes ] " << row.name << ", " << where << ":";
        for (const auto &[outcome, n] : outcomes) {
            std::cout << " " << outcome << " " << n << ";";
        }
        std::cout << " of " << kRunsToEachOutput << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Page, Mistakes, testing::ValuesIn(rows_of_this_lesson()), testing::PrintToStringParamName());

class MistakesControl : public MistakeTest {};

// The lesson as it is, under the same commands, gives none of the report's lines.
TEST_P(MistakesControl, LessonGivesNoReport)
{
    const Mistake &row = GetParam();
    const Entry e = entry(row.heading);
    ASSERT_FALSE(e.report.empty());
    Tree tree(lesson_of(row));
    const std::vector<std::string> out = run_commands(row, e, tree);
    for (const std::string &quote : e.report) {
        EXPECT_FALSE(shows(out, quote)) << "the lesson too: " << quote;
    }
}

INSTANTIATE_TEST_SUITE_P(Page, MistakesControl, testing::ValuesIn(rows_of_this_lesson()),
                         testing::PrintToStringParamName());

// A lesson may have no entry on the page.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Mistakes);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MistakesControl);

} // namespace

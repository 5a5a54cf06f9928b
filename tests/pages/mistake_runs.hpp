// The mistakes page's entries as the tests run them: each entry's diff applied
// to a copy of its lesson, its own commands run, and the plain runs of the
// mistaken lesson judged by what the page says they show. Which mistakes there
// are is the checker's one table (check/lessons); these rows say how to run each.
#pragma once

#include "docs.hpp"
#include "rows.hpp"
#include "spawn.hpp"
#include "status.hpp"
#include "temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

const std::string kPage = SOURCE_DIR "/docs/mistakes.md";

enum class Tool { compiler, valgrind, strace };

// What a plain run (built with g++ -O2, run with no tool) showed, as the page
// names it: the bold name of one of the entry's outcome bullets. A judge gives the
// name of what it saw, or a name that no bullet has where it saw none of them.
using Judge = std::string (*)(const Recording &r);

// Plain runs: so many to each output.
constexpr int kRunsToEachOutput = 12;

// How the page's plain runs of an entry are made, and how a run is judged.
struct Plain {
    Judge judge = nullptr;
    std::vector<Output> outputs = {Output::terminal, Output::pipe, Output::file};
    bool fast_sleep = true;           // each second of sleep lasts 10 ms: for a run whose outcome is
                                      // settled before its first second is over
    std::size_t stop_after_lines = 0; // a run that may write for hours is stopped after this many lines
    double stop_after_seconds = 0;    // or this long after its start
    int status = -1;                  // the exit status every run has; -1: ended or stopped, never a crash
    int at_once = 6;                  // runs at a time: more for runs that sleep their seconds out
    int crash = 0;                    // a signal that may end a run, as the page says
};

struct Mistake {
    const char *name;
    const char *heading;              // the entry's heading on the page: one of the checker's mistakes
                                      // (check/lessons), whose lesson the diff changes
    Tool tool = Tool::compiler;       // the tool the commands run, beyond the compiler
    bool fast_sleep = false;          // each second of sleep lasts 10 ms, for a run that must reach its end
    std::size_t stop_after_lines = 0; // for a run that may not end by itself: stop it after this many lines
    double stop_after_seconds = 0;    // or after this long
    bool stop_the_program = false;    // stop the program itself, not its tracer
    Plain plain{};                    // its plain runs
};
PRINTS_AS_ITS_NAME(Mistake)

// How each of the page's entries is run.
const std::vector<Mistake> &mistake_rows();

// The lesson whose mistake the row is, from the checker's table.
std::string lesson_of(const Mistake &row);

// An entry of the page: its diff, its commands, the key lines of its report.
struct Entry {
    std::string diff;
    std::vector<std::string> commands; // the lines of its sh block
    std::vector<std::string> report;   // the lines of its text block
};

Entry entry(const std::string &heading);

// The line that leads in an entry's list of the outcomes of its plain runs: a
// bullet for each, "- **name**: what it looks like, and counts".
extern const std::string kOutcomesLeadIn;

// The names of the outcomes listed under the lead-in in an entry of the page's
// prose, in order: the bold words that start each bullet of the list, which ends
// at the first line that is neither a bullet nor indented under one.
std::vector<std::string> outcomes_named(const std::string &prose, const std::string &heading);

// A directory laid out as the top of the source tree, with the lesson's source.
struct Tree : TempDir {
    std::filesystem::path source; // the lesson's source in it
    explicit Tree(const std::string &program) : TempDir("mistake")
    {
        source = dir / program / (program + ".cpp");
        std::filesystem::create_directory(dir / program);
        std::filesystem::copy_file(std::filesystem::path(SOURCE_DIR) / program / (program + ".cpp"), source);
    }

    // Applies the entry's diff as its reader does; the test fails if it does not
    // apply or changes nothing.
    void apply(const Entry &e) const
    {
        const std::string lesson = read_file(source);
        std::ofstream(dir / "mistake.diff") << e.diff;
        Recording applied = record({.argv = {GIT, "apply", "mistake.diff"}, .dir = dir});
        ASSERT_THAT(applied.status, ExitedWith(0)) << "the diff no longer applies: " << applied.err;
        ASSERT_NE(read_file(source), lesson) << "the diff changes nothing";
    }
};

// Runs the entry's commands, but for git's (the test applies the diff itself), in
// the tree, bounded in lines and time.
std::vector<std::string> run_commands(const Mistake &row, const Entry &e, const Tree &tree);

// Whether a line of `out` is the quote.
bool shows(const std::vector<std::string> &out, const std::string &quote);

// A quote's "..." stands only for what differs from run to run, one token each:
// never for words, and never for a plain number that the report writes as it is
// (a number right after ":", "#", "=", "T" or "==" is a line number, a thread's,
// a process's: those vary).
testing::AssertionResult specific(const std::string &quote, const std::string &line);

// The lines of standard output, then those of standard error.
std::vector<std::string> all_lines(const Recording &r);

// ---- the judges of plain runs, each for its entries' outcomes ------------------------

// The judges' names for what does not fit an entry's outcomes: no bullet has them.
inline const std::string kSomethingElse = "something else";
inline const std::string kText = "I am thread 1, child thread of main thread"; // pellit's, without "Input is : "

std::vector<std::string> times(int n, const std::string &line);
// quadrel's lines with its workers reading these numbers.
std::vector<std::string> quadrel_lines(int read10, int read2);

std::string stack_argument(const Recording &r);
std::string freed_block_read(const Recording &r);
std::string lessons_lines(const Recording &r);
std::string detached_then_joined(const Recording &r);
std::string no_join(const Recording &r);
std::string return_from_main(const Recording &r);
std::string joined_twice(const Recording &r);
std::string result_on_the_stack(const Recording &r);
std::string local_array(const Recording &r);
std::string no_line_buffering(const Recording &r);
std::string text_as_format(const Recording &r);
std::string numbers_read(const Recording &r);

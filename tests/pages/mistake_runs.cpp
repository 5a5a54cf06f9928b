#include "mistake_runs.hpp"

#include "build.hpp"
#include "docs.hpp"
#include "lines.hpp"
#include "rows.hpp"
#include "spawn.hpp"
#include "status.hpp"
#include "trace.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "knowledge.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

static const std::vector<std::string> kLessonsLines = {kWork10, kWork2, kJoin2, kResult2, kJoin3, kResult3};

std::vector<std::string> all_lines(const Recording &r)
{
    std::vector<std::string> out = r.texts();
    for (const std::string &line : lines_of(r.err)) {
        out.push_back(line);
    }
    return out;
}

static std::size_t count_of(const std::vector<std::string> &lines, const std::string &text)
{
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

// Takes one of each of these lines out of the run's lines; false if one is missing.
static bool take_out(std::vector<std::string> &lines, const std::vector<std::string> &these)
{
    for (const std::string &line : these) {
        const auto at = std::find(lines.begin(), lines.end(), line);
        if (at == lines.end()) {
            return false;
        }
        lines.erase(at);
    }
    return true;
}

// Whether the lines are these, in any order.
static bool same_lines(std::vector<std::string> lines, std::vector<std::string> these)
{
    std::sort(lines.begin(), lines.end());
    std::sort(these.begin(), these.end());
    return lines == these;
}

std::vector<std::string> times(int n, const std::string &line)
{
    return std::vector<std::string>(static_cast<std::size_t>(n), line);
}

// The lesson's lines of a quadrel run in which worker 10 hands back `result2` and
// worker 2 `result3`, as numbers read: both lines of main's, each worker's lines.
std::vector<std::string> quadrel_lines(int read10, int read2)
{
    std::vector<std::string> lines = {kJoin2, kJoin3,
                                      "Return result from thread 2 = " + std::to_string(read10 * read10),
                                      "Return result from thread 3 = " + std::to_string(read2 * read2)};
    for (int n : {read10, read2}) {
        const std::vector<std::string> work = times(n, "Thread " + std::to_string(n) + " doing some work");
        lines.insert(lines.end(), work.begin(), work.end());
    }
    return lines;
}

// A quadrel run that ended by itself, named by the numbers its workers read, which
// its two results (their squares) tell: "both read 2", "read 10 and 0".
std::string numbers_read(const Recording &r)
{
    if (!WIFEXITED(r.status) || !r.err.empty()) {
        return kSomethingElse;
    }
    const std::vector<std::string> out = r.texts();
    for (int read10 = 0; read10 <= 10; read10++) {
        for (int read2 = 0; read2 <= 10; read2++) {
            if (same_lines(out, quadrel_lines(read10, read2))) {
                return read10 == read2 ? "both read " + std::to_string(read10)
                                       : "read " + std::to_string(read10) + " and " + std::to_string(read2);
            }
        }
    }
    return kSomethingElse;
}

// The numbers in the workers' lines ("Thread N doing some work"), each once; -1
// where a line is neither main's nor a worker's.
static std::set<long> worker_numbers(const std::vector<std::string> &lines)
{
    std::set<long> numbers;
    for (const std::string &line : lines) {
        long n = 0;
        char rest[32] = "";
        if (line == kJoin2 || line == kJoin3 || line.rfind("Return result from thread ", 0) == 0) {
            continue;
        }
        const bool worker = sscanf(line.c_str(), "Thread %ld doing some wor%31s", &n, rest) == 2 &&
                            line == "Thread " + std::to_string(n) + " doing some work";
        numbers.insert(worker ? n : -1);
    }
    return numbers;
}

static bool stopped(const Recording &r)
{
    return WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGKILL;
}

// The whole lines of a run: a stop cuts the last one short where standard output
// goes out by the block.
static std::vector<std::string> whole_lines(const Recording &r)
{
    std::vector<std::string> lines = r.texts();
    const std::string &last = lines.empty() ? "" : lines.back();
    if (stopped(r) && last.size() >= kNoNewline.size() &&
        last.compare(last.size() - kNoNewline.size(), kNoNewline.size(), kNoNewline) == 0) {
        lines.pop_back();
    }
    return lines;
}

// quadrel: the argument as the address of a local. A run ends by itself with the
// numbers read, or a worker read thousands and writes on until it is stopped.
std::string stack_argument(const Recording &r)
{
    if (stopped(r)) {
        const std::set<long> numbers = worker_numbers(whole_lines(r));
        return !numbers.empty() && *numbers.begin() >= 0 && *numbers.rbegin() > 1000 ? "a worker writes on"
                                                                                     : kSomethingElse;
    }
    return numbers_read(r);
}

// quadrel: a freed argument block read. A worker that read it takes the
// allocator's bookkeeping for its number: a large one, which it writes on with
// until the run is stopped, or one below 1, and it writes nothing. A worker that
// read its block before it was freed has its own number, 10 or 2.
std::string freed_block_read(const Recording &r)
{
    // glibc finds the block freed twice where both frees go to the same cache.
    if (WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGABRT) {
        return r.err.find("double free or corruption") != std::string::npos ? "glibc aborts" : kSomethingElse;
    }
    // Both workers read their numbers before main's free, and glibc did not see
    // the second free.
    if (lessons_lines(r) == "the lesson's lines") {
        return "10 and 2";
    }
    const std::vector<std::string> lines = whole_lines(r);
    const std::set<long> numbers = worker_numbers(lines);
    const auto large =
        static_cast<std::size_t>(std::count_if(numbers.begin(), numbers.end(), [](long n) { return n > 1000; }));
    const bool ten = numbers.count(10) == 1 && count_of(lines, kWork10) == 10 && count_of(lines, kResult2) == 1;
    const bool two = numbers.count(2) == 1 && count_of(lines, kWork2) == 2;
    if (count_of(lines, kJoin2) != 1 || numbers.size() != large + (ten ? 1 : 0) + (two ? 1 : 0)) {
        return kSomethingElse;
    }
    if (stopped(r) && !ten && !two && large == 1) {
        return "one large number";
    }
    if (stopped(r) && !ten && !two && large == 2) {
        return "two large numbers";
    }
    if (stopped(r) && !ten && two && large == 1) {
        return "a large number and 2";
    }
    if (stopped(r) && ten && !two && large == 1) {
        return "10 and a large number";
    }
    // Ended by itself: worker 10 read its 10, and worker 2 a number below 1.
    const bool ended = WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0 && count_of(lines, kJoin3) == 1 &&
                       lines.size() == 14 && lines.back().rfind("Return result from thread 3 = ", 0) == 0;
    return ended && ten && !two && large == 0 ? "10 and nothing" : kSomethingElse;
}

// A quadrel run whose output is the lesson's to the letter.
std::string lessons_lines(const Recording &r)
{
    return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0 && r.err.empty() &&
                   same_lines(r.texts(), quadrel_lines(10, 2))
               ? "the lesson's lines"
               : kSomethingElse;
}

// A run that ends before any worker has slept: main's lines, and what the workers
// wrote of their first lines before the process ended.
static std::string early_end(const Recording &r, const std::vector<std::string> &mains,
                             const std::vector<std::string> &firsts)
{
    std::vector<std::string> rest = all_lines(r);
    if (!take_out(rest, mains)) {
        return kSomethingElse;
    }
    std::size_t workers = 0;
    std::size_t twice = 0;
    for (const std::string &first : firsts) {
        const std::size_t n = count_of(rest, first);
        if (n > 2) {
            return kSomethingElse;
        }
        workers += n;
        twice += n == 2 ? 1 : 0;
    }
    if (workers != rest.size()) {
        return "a torn line";
    }
    if (twice > 0) {
        return twice == 1 ? "a line twice" : "both lines twice";
    }
    return workers == 0 ? "no worker line" : workers == 1 ? "one worker line" : "both workers' first lines";
}

std::string detached_then_joined(const Recording &r)
{
    const std::string einval = "quadrel: pthread_join: Invalid argument";
    return early_end(r, {kJoin2, kJoin3, einval, einval}, {kWork10, kWork2});
}

std::string no_join(const Recording &r)
{
    return early_end(r, {}, {kWork10, kWork2});
}

std::string return_from_main(const Recording &r)
{
    return early_end(r, {kPaused}, {kInput});
}

std::string joined_twice(const Recording &r)
{
    std::vector<std::string> lines = quadrel_lines(10, 2);
    take_out(lines, {kResult3});
    return r.err == "quadrel: pthread_join: No such process\n" && same_lines(r.texts(), lines) ? "No such process"
                                                                                               : kSomethingElse;
}

std::string result_on_the_stack(const Recording &r)
{
    std::vector<std::string> lines = quadrel_lines(10, 2);
    take_out(lines, {kResult2, kResult3});
    return r.err.empty() && same_lines(r.texts(), lines) ? "no result line" : kSomethingElse;
}

// pellit: the text in a local array. Whether the worker's lines, stopped after a
// few, carry the text whole: never, at first only (until main's frame is used
// again), or throughout.
std::string local_array(const Recording &r)
{
    std::vector<std::string> lines = r.texts();
    if (!take_out(lines, {kPaused}) || lines.empty()) {
        return kSomethingElse;
    }
    const std::size_t whole = count_of(lines, kInput);
    if (whole == 0) {
        return "never whole";
    }
    if (whole == lines.size()) {
        return "always whole";
    }
    const bool first_whole = std::all_of(lines.begin(), lines.begin() + static_cast<long>(whole),
                                         [](const std::string &line) { return line == kInput; });
    return first_whole ? "whole at first" : kSomethingElse;
}

// pellit: no line buffering, killed 3 s after its start.
std::string no_line_buffering(const Recording &r)
{
    std::vector<std::string> lines = r.texts();
    if (lines.empty()) {
        return "nothing within 3 s";
    }
    return count_of(lines, kPaused) == 1 && count_of(lines, kInput) == lines.size() - 1 ? "line by line"
                                                                                        : kSomethingElse;
}

// pellit: the text as the format, stopped at its first line: main's alone, or with
// the worker's text glued in front of it.
std::string text_as_format(const Recording &r)
{
    if (r.lines.empty()) {
        return kSomethingElse;
    }
    std::string first = r.lines[0].text;
    std::size_t copies = 0;
    for (; first.rfind(kText, 0) == 0; copies++) {
        first.erase(0, kText.size());
    }
    if (first != kPaused) {
        return kSomethingElse;
    }
    return copies == 0 ? "main's line first" : "glued in front";
}

std::string lesson_of(const Mistake &row)
{
    for (const check::Knowledge *k : check::every_lesson()) {
        for (const check::MistakeRule &rule : k->mistakes) {
            if (rule.title == row.heading) {
                return k->name;
            }
        }
    }
    return "";
}

const std::vector<Mistake> &mistake_rows()
{
    static const std::vector<Mistake> rows = {
        {.name = "QuadrelStackArgument",
         .heading = "quadrel: the argument as the address of a local",
         .tool = Tool::valgrind,
         .fast_sleep = true,
         .stop_after_lines = 60,
         .plain = {.judge = stack_argument, .stop_after_lines = 60}},
        {.name = "QuadrelReadAfterFree",
         .heading = "quadrel: the argument read after it is freed",
         .fast_sleep = true,
         .stop_after_lines = 60,
         .plain = {.judge = freed_block_read, .stop_after_lines = 60}},
        {.name = "QuadrelArgumentNeverFreed",
         .heading = "quadrel: the worker never frees its argument",
         .tool = Tool::valgrind,
         .fast_sleep = true,
         .plain = {.judge = lessons_lines, .status = 0}},
        {.name = "QuadrelResultNeverFreed",
         .heading = "quadrel: main never frees a result",
         .tool = Tool::valgrind,
         .fast_sleep = true,
         .plain = {.judge = lessons_lines, .status = 0}},
        {.name = "QuadrelArgumentFreedTwice",
         .heading = "quadrel: main frees the argument block too",
         .tool = Tool::valgrind,
         .fast_sleep = true,
         .stop_after_lines = 60,
         .plain = {.judge = freed_block_read, .stop_after_lines = 60, .crash = SIGABRT}},
        {.name = "QuadrelDetachedThenJoined",
         .heading = "quadrel: a detached worker, joined",
         .fast_sleep = true,
         .plain = {.judge = detached_then_joined, .fast_sleep = false, .status = 1}},
        {.name = "QuadrelJoinedTwice",
         .heading = "quadrel: the same worker joined twice",
         .fast_sleep = true,
         .plain = {.judge = joined_twice, .fast_sleep = false, .status = 1, .at_once = 3 * kRunsToEachOutput}},
        {.name = "QuadrelOneBlockForBoth",
         .heading = "quadrel: one argument block for both workers",
         .fast_sleep = true,
         .plain = {.judge = numbers_read, .status = 0}},
        {.name = "QuadrelNoJoin",
         .heading = "quadrel: main returns without joining",
         .tool = Tool::strace,
         .plain = {.judge = no_join, .fast_sleep = false, .status = 0}},
        {.name = "QuadrelResultOnTheStack",
         .heading = "quadrel: the result as the address of a local",
         .plain = {.judge = result_on_the_stack, .status = 1}},
        {.name = "PellitTextInALocalArray",
         .heading = "pellit: the text in a local array",
         .tool = Tool::valgrind,
         .stop_after_lines = 5,
         .plain = {.judge = local_array, .fast_sleep = false, .stop_after_lines = 3, .at_once = 3 * kRunsToEachOutput}},
        {.name = "PellitReturnFromMain",
         .heading = "pellit: return instead of pthread_exit",
         .tool = Tool::strace,
         .stop_after_seconds = 3,
         .stop_the_program = true,
         .plain = {.judge = return_from_main, .fast_sleep = false, .status = 0}},
        {.name = "PellitNoLineBuffering",
         .heading = "pellit: no line buffering",
         .plain = {.judge = no_line_buffering, .fast_sleep = false, .stop_after_seconds = 3}},
        {.name = "PellitTextAsFormat",
         .heading = "pellit: the text as the format",
         .plain = {.judge = text_as_format, .stop_after_lines = 1}},
    };
    return rows;
}

Entry entry(const std::string &heading)
{
    Entry e;
    int diffs = 0;
    int commands = 0;
    int reports = 0;
    for (const Block &block : fenced_blocks(kPage)) {
        if (block.heading != heading) {
            continue;
        }
        if (block.lang == "diff") {
            e.diff = block.text;
            diffs++;
        } else if (block.lang == "sh") {
            e.commands = lines_of(block.text);
            commands++;
        } else if (block.lang == "text") {
            e.report = lines_of(block.text);
            reports++;
        }
    }
    EXPECT_EQ(diffs, 1) << heading << ": diff blocks";
    EXPECT_EQ(commands, 1) << heading << ": sh blocks";
    EXPECT_EQ(reports, 1) << heading << ": text blocks (the report)";
    return e;
}

const std::string kOutcomesLeadIn = "Outcomes of plain runs";

std::vector<std::string> outcomes_named(const std::string &prose, const std::string &heading)
{
    std::vector<std::string> names;
    std::string in;
    enum { before, lead_in, list, after } state = before;
    for (const std::string &line : lines_of(prose)) {
        if (line.rfind("## ", 0) == 0) {
            in = line.substr(3);
            continue;
        }
        if (in != heading || state == after) {
            continue;
        }
        if (state == before) {
            state = line.rfind(kOutcomesLeadIn, 0) == 0 ? lead_in : before;
        } else if (line.rfind("- **", 0) == 0) {
            const std::size_t end = line.find("**", 4);
            names.push_back(line.substr(4, end == std::string::npos ? std::string::npos : end - 4));
            state = list;
        } else if ((state == list && line.rfind("  ", 0) != 0) || (state == lead_in && !line.empty())) {
            state = after; // the list has ended, or what follows the lead-in is no list
        }
    }
    return names;
}

std::vector<std::string> run_commands(const Mistake &row, const Entry &e, const Tree &tree)
{
    std::string script;
    for (const std::string &command : e.commands) {
        if (command.rfind("git ", 0) != 0) {
            script += command + "\n";
        }
    }
    Spawn spawn{.argv = {"/bin/sh", "-c", script},
                .dir = tree.dir,
                .env = {"LC_ALL=C.UTF-8", "VALGRIND_OPTS=--vgdb=no"},
                .stop_after_lines = row.stop_after_lines,
                .stop_after_seconds = row.stop_after_seconds,
                .time_limit = 100};
    if (row.fast_sleep) {
        spawn.env.insert(spawn.env.end(), kFastSleep.begin(), kFastSleep.end());
    }
    if (row.stop_the_program) {
        spawn.stop_whom = [](pid_t group) { return pid_named(group, "mistake"); };
    }
    return all_lines(record(spawn));
}

bool shows(const std::vector<std::string> &out, const std::string &quote)
{
    return std::any_of(out.begin(), out.end(), [&](const std::string &line) { return quoted_as(quote, line); });
}

testing::AssertionResult specific(const std::string &quote, const std::string &line)
{
    const std::optional<std::vector<std::string>> fills = filled_in(quote, line);
    if (!fills) {
        return testing::AssertionFailure() << "not the line quoted";
    }
    std::size_t dots = quote.find("...");
    for (const std::string &fill : *fills) {
        const char before = dots == 0 ? ' ' : quote[dots - 1];
        if (fill.find_first_of(" \t") != std::string::npos) {
            return testing::AssertionFailure() << "\"...\" stands for words, \"" << fill << "\", in: " << quote;
        }
        if (!fill.empty() && fill.find_first_not_of("0123456789") == std::string::npos &&
            (before == ' ' || before == '(')) {
            return testing::AssertionFailure()
                   << "\"...\" stands for " << fill << ", which the report writes as it is, in: " << quote;
        }
        dots = quote.find("...", dots + 3);
    }
    return testing::AssertionSuccess();
}
// Running threads-check as a teacher does, for the tests of whole checks: its
// report, its status, and nothing of its runs left behind.
#pragma once

#include "build.hpp"
#include "docs.hpp"
#include "spawn.hpp"
#include "status.hpp"
#include "temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

inline const std::string kCheck = THREADS_CHECK;

struct Checked {
    int status = -1;
    std::string out, err;
};

// Every process whose command line names `path`: a learner's build left running.
inline std::vector<std::string> processes_under(const std::string &path)
{
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid())) {
            continue;
        }
        std::string cmdline = read_file(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(path) != std::string::npos) {
            found.push_back(pid);
            found.back() += ": " + cmdline;
        }
    }
    return found;
}

// Runs threads-check with its temporary files in the scratch directory, and
// fails the test if anything of its runs is left there or still running.
inline Checked threads_check(const TempDir &scratch, const std::vector<std::string> &args, const std::string &dir = "",
                             std::vector<std::string> env = {}, const std::string &program = kCheck)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::filesystem::create_directories(scratch.dir / "tmp");
    env.push_back("TMPDIR=" + (scratch.dir / "tmp").string());
    Recording r = record({.argv = argv, .dir = dir, .env = env});
    Checked c;
    c.status = r.status;
    for (const std::string &line : r.texts()) {
        c.out += line + "\n";
    }
    c.err = r.err;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.dir / "tmp")) << "threads-check left files behind";
    EXPECT_THAT(processes_under((scratch.dir / "tmp").string()), testing::IsEmpty());
    return c;
}

// The lines of a report that start with `word ` ("ok ", "broken ", "not checked ").
inline std::vector<std::string> lines_starting(const std::string &report, const std::string &word)
{
    std::vector<std::string> out;
    for (const std::string &line : lines_of(report)) {
        if (line.rfind(word + " ", 0) == 0) {
            out.push_back(line);
        }
    }
    return out;
}

#define REQUIRE_NATIVE_BUILD()                                                                                         \
    do {                                                                                                               \
        if (kEmulated) {                                                                                               \
            SKIP_FOR_THIS_BUILD("threads-check compiles for the machine it runs on, not for the emulated one");        \
        }                                                                                                              \
        if (kSanitized) {                                                                                              \
            SKIP_FOR_THIS_BUILD("the learner's builds run under valgrind, which this build's lessons cannot");         \
        }                                                                                                              \
        if (FOREIGN_BUILD != 0) {                                                                                      \
            SKIP_FOR_THIS_BUILD("threads-check builds learners' files for the machine, not for this build's target");  \
        }                                                                                                              \
        REQUIRE_TOOL(VALGRIND, "valgrind");                                                                            \
        REQUIRE_TOOL(STRACE, "strace");                                                                                \
        REQUIRE_TOOL(BWRAP, "bubblewrap");                                                                             \
    } while (false)

// The pages show what threads-check says where it builds with g++ (the
// compiler's messages, the sanitizers' points); it builds with the compiler
// family of its own build, whose sanitizers a machine may not have.
#define REQUIRE_GNU_BUILD()                                                                                            \
    do {                                                                                                               \
        if (std::string(COMPILER_ID) != "GNU") {                                                                       \
            SKIP_FOR_THIS_BUILD("the pages show runs with g++, and threads-check here builds with " COMPILER_ID);      \
        }                                                                                                              \
    } while (false)

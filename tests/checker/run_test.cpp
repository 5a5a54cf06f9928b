// A run of a real program, as check::run makes it under the guard: how it
// ended, as the guard reports it; the watch's stops; a step of the set-up that
// cannot be made; and, in a sandbox, a program alone with its own processes.
#include "run.hpp"

#include "build.hpp"
#include "status.hpp"
#include "temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace check;
namespace fs = std::filesystem;

Sandbox unsealed()
{
    return {.guard = GUARD};
}

Sandbox sealed()
{
    return {.bwrap = BWRAP, .guard = GUARD, .as_root = geteuid() == 0, .system = system_view()};
}

// A folder of the run's own, removed with it.
struct RunDir : TempDir {
    RunDir() : TempDir("run-test") {}
};

struct RunCase {
    const char *name;
    bool in_a_sandbox;
    Run run;
    std::function<void(const Seen &)> expect;
};

void PrintTo(const RunCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<std::string> texts(const Seen &s)
{
    std::vector<std::string> t;
    for (const Line &l : s.lines) {
        t.push_back(l.text);
    }
    return t;
}

Run sh(const std::string &script, Output output = Output::pipe)
{
    return {.argv = {"/bin/sh", "-c", script}, .output = output, .bound = 20};
}

const RunCase kRuns[] = {
    {"ItsStatus", false, sh("echo one; exit 3"),
     [](const Seen &s) {
         EXPECT_THAT(s.status, ExitedWith(3));
         EXPECT_THAT(texts(s), testing::ElementsAre("one"));
         EXPECT_FALSE(s.left_behind);
     }},
    {"ItsSignal", false, sh("kill -ABRT $$"), [](const Seen &s) { EXPECT_THAT(s.status, KilledBy(SIGABRT)); }},
    {"OnATerminal", false, sh("test -t 1 && echo a terminal", Output::terminal),
     [](const Seen &s) { EXPECT_THAT(texts(s), testing::ElementsAre("a terminal")); }},
    {"IntoAFile", false, sh("echo one; echo two", Output::file),
     [](const Seen &s) { EXPECT_THAT(texts(s), testing::ElementsAre("one", "two")); }},
    {"LeavingAChild", false, sh("sleep 30 & echo started"),
     [](const Seen &s) {
         EXPECT_TRUE(s.left_behind);
         EXPECT_LT(s.ended, 5) << "the child was not waited for";
     }},
    {"InterruptedAtTheEndOfItsWatch", false,
     [] {
         Run r = sh("echo a; exec sleep 30");
         r.watch = 0.3;
         return r;
     }(),
     [](const Seen &s) {
         EXPECT_TRUE(s.stopped);
         EXPECT_THAT(s.status, KilledBy(SIGINT));
     }},
    {"InterruptedWithCtrlC", false,
     [] {
         Run r = sh("echo a; exec sleep 30", Output::terminal);
         r.watch = 0.3;
         return r;
     }(),
     [](const Seen &s) {
         EXPECT_TRUE(s.stopped);
         EXPECT_THAT(s.status, KilledBy(SIGINT));
     }},
    {"StoppedAtItsBound", false,
     [] {
         Run r = sh("exec sleep 30");
         r.bound = 0.5;
         return r;
     }(),
     [](const Seen &s) {
         EXPECT_TRUE(s.bounded);
         EXPECT_EQ(s.description(), "still running at its bound of 0 s; stopped");
     }},
    {"StoppedForItsOutput", false, sh("exec yes"),
     [](const Seen &s) {
         EXPECT_TRUE(s.flooded);
         EXPECT_LE(s.lines.size() * 2, kOutputCap + 2) << "more than the cap was kept";
     }},
    {"StoppedForItsMemory", false, sh("exec dd if=/dev/zero of=/dev/null bs=300M count=50"),
     [](const Seen &s) { EXPECT_TRUE(s.swollen) << s.description() << s.err; }},
    {"AloneInItsSandbox", true, sh("echo $$ $PPID $HOME; test -e /home || echo no home; test -e /root || echo no root"),
     [](const Seen &s) { EXPECT_THAT(texts(s), testing::ElementsAre("2 1 /scratch/home", "no home", "no root")); }},
    {"KillingEverythingInItsSandbox", true, sh("echo a; kill -KILL -1; echo b"),
     [](const Seen &s) {
         EXPECT_THAT(texts(s), testing::ElementsAre("a", "b"));
         EXPECT_THAT(s.status, ExitedWith(0));
     }},
    {"LeavingAChildInItsSandbox", true, sh("setsid sleep 30 & echo started"),
     [](const Seen &s) {
         EXPECT_TRUE(s.left_behind);
         EXPECT_LT(s.ended, 5);
     }},
};

class Running : public testing::TestWithParam<RunCase> {};

TEST_P(Running, EndsAsTheGuardSaw)
{
    const RunCase &c = GetParam();
    if (c.in_a_sandbox && std::string(BWRAP).empty()) {
        SKIP_FOR_MISSING_TOOL("bubblewrap is not installed");
    }
    RunDir dir;
    check::Run r = c.run;
    r.dir = dir.dir.string();
    const Seen s = run(c.in_a_sandbox ? sealed() : unsealed(), r);
    EXPECT_EQ(s.setup_error, "");
    c.expect(s);
}

INSTANTIATE_TEST_SUITE_P(Programs, Running, testing::ValuesIn(kRuns), testing::PrintToStringParamName());

// A limit that cannot be applied ends the run before the program starts, and
// says which step failed and why: here the open files, above a hard limit that
// the run's user may not raise (as root, the sandbox's own user).
TEST(RunSetUp, SaysWhichStepCannotBeMade)
{
    const bool as_root = geteuid() == 0;
    if (as_root && std::string(BWRAP).empty()) {
        SKIP_FOR_MISSING_TOOL("bubblewrap is not installed");
    }
    RunDir dir;
    const std::string marker = (dir.dir / "ran").string();
    // The run is made by a process of the test's whose hard limit is lowered.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit lowered{64, 64};
        const std::string why =
            setrlimit(RLIMIT_NOFILE, &lowered) != 0
                ? "cannot lower the limit"
                : run(as_root ? sealed() : unsealed(), {.argv = {"/bin/touch", marker}, .dir = dir.dir.string()})
                      .setup_error;
        _exit(write(p[1], why.data(), why.size()) == static_cast<ssize_t>(why.size()) ? 0 : 1);
    }
    close(p[1]);
    char said[256] = {};
    const ssize_t n = read(p[0], said, sizeof said - 1);
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_THAT(status, ExitedWith(0));
    EXPECT_EQ(std::string(said, n > 0 ? static_cast<std::size_t>(n) : 0), "limits: Operation not permitted");
    EXPECT_FALSE(fs::exists(marker)) << "the program ran";
}

// A sandbox that cannot be made: bwrap's own words.
TEST(RunSetUp, SaysWhyTheSandboxCannotBeMade)
{
    RunDir dir;
    const std::string fake = (dir.dir / "bwrap").string();
    std::ofstream(fake)
        << "#!/bin/sh\necho 'bwrap: Creating new namespace failed: Operation not permitted' >&2\nexit 1\n";
    fs::permissions(fake, fs::perms::owner_all);
    Sandbox s = sealed();
    s.bwrap = fake;
    const Seen seen = run(s, {.argv = {"/bin/true"}, .dir = dir.dir.string()});
    EXPECT_EQ(seen.setup_error, "bwrap: Creating new namespace failed: Operation not permitted");
}

} // namespace

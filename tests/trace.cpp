/*
 * Runs a shell command under strace in a new temporary directory, reads the trace.txt it leaves
 * there into system calls, and offers filters over those calls plus readers of /proc.
 * trace_command makes work/build/default either a symlink to BUILD_DIR or, under emulation, a
 * directory of wrapper scripts, so the command can name build/default/NAME either way. The filters
 * take the parsed calls in trace order and select by thread id and name. Indices from first_call
 * and last_call point into the same vector, so tests can compare them to order events.
 */
#include "trace.hpp"

#include "temp_dir.hpp"

#include "docs.hpp"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

bool is_sleep(const Syscall &call)
{
    // rfind from position 0 only tests for a prefix, so clock_nanosleep_time64 also counts as a
    // sleep.
    return call.name.rfind("clock_nanosleep", 0) == 0;
}

Trace trace_command(const std::string &command, const Spawn &how)
{
    Trace t;
    // argv and dir are overwritten below, so a caller that sets them gets a recorded test failure
    // rather than silently losing them.
    EXPECT_TRUE(how.argv.empty() && how.dir.empty()) << "trace_command runs the command in a directory of its own";
    // An empty STRACE means the build found no strace; the Trace comes back with only skipped set.
    if (std::string(STRACE).empty()) {
        t.skipped = "strace is not installed";
        return t;
    }
    const TempDir temp("trace");
    const std::filesystem::path &work = temp.dir;
    std::filesystem::create_directory(work / "build");
    if (kEmulated) { // build/default/NAME runs NAME of this build under its emulator
        std::filesystem::create_directory(work / "build" / "default");
        std::string runner = "exec";
        for (const std::string &word : emulator()) {
            runner += " " + word;
        }
        // Each executable file gets a same-named script that execs the emulator on the real binary
        // and passes its arguments on through "$@".
        for (const auto &entry : std::filesystem::directory_iterator(BUILD_DIR)) {
            if (entry.is_regular_file() && access(entry.path().c_str(), X_OK) == 0) {
                const std::filesystem::path script = work / "build" / "default" / entry.path().filename();
                std::ofstream(script) << "#!/bin/sh\n" << runner << " " << entry.path().string() << " \"$@\"\n";
                // owner_all replaces the mode with rwx for the owner only, enough for the shell to
                // run the script.
                std::filesystem::permissions(script, std::filesystem::perms::owner_all);
            }
        }
    } else {
        std::filesystem::create_directory_symlink(BUILD_DIR, work / "build" / "default");
    }
    Spawn spawn = how;
    spawn.argv = {"/bin/sh", "-c", command};
    spawn.dir = work;
    t.run = record(spawn);
    // If the command never wrote trace.txt, calls stays empty and the check below decides between
    // skipping and failing.
    if (std::filesystem::exists(work / "trace.txt")) {
        t.calls = parse_trace(read_file(work / "trace.txt"));
    }
    if (kEmulated) {
        // qemu-user starts a thread of its own before it runs the program: the
        // first thread created, which the program never sees. Leave it out.
        const auto first = std::find_if(t.calls.begin(), t.calls.end(), [](const Syscall &call) {
            return call.name == "clone" || call.name == "clone3";
        });
        if (first != t.calls.end()) {
            // The clone result is the new thread's id, so if it returns 4321, the clone itself and
            // every call made by thread 4321 are dropped.
            const auto own = static_cast<pid_t>(first->result());
            t.calls.erase(first);
            std::erase_if(t.calls, [own](const Syscall &call) { return call.tid == own; });
        }
    }
    // Only a refusal to trace (a container without ptrace, say) skips; a trace that
    // is empty for any other reason is for the test to fail on.
    if (t.calls.empty() && t.run.err.find("Operation not permitted") != std::string::npos) {
        t.skipped = "strace may not trace here: " + t.run.err;
    }
    return t;
}

std::vector<Syscall> creations(const std::vector<Syscall> &calls)
{
    std::vector<Syscall> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [](const Syscall &call) { return call.name == "clone" || call.name == "clone3"; });
    return out;
}

std::vector<Syscall> calls_of(const std::vector<Syscall> &calls, pid_t tid, const std::string &name)
{
    std::vector<Syscall> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [&](const Syscall &call) { return call.tid == tid && call.name == name; });
    return out;
}

std::vector<std::string> sleeps_asked(const std::vector<Syscall> &calls, pid_t tid)
{
    std::vector<std::string> requests;
    for (const Syscall &call : calls) {
        if (call.tid == tid && is_sleep(call)) {
            requests.push_back(call.request());
        }
    }
    return requests;
}

long first_call(const std::vector<Syscall> &calls, pid_t tid, const std::string &name)
{
    // Scanning forward gives the earliest match; -1 means the thread never made that call.
    for (std::size_t i = 0; i < calls.size(); i++) {
        if (calls[i].tid == tid && calls[i].name == name) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

long last_call(const std::vector<Syscall> &calls, pid_t tid)
{
    // Counting down from size keeps i - 1 from underflowing, and an empty vector returns -1 at
    // once.
    for (std::size_t i = calls.size(); i > 0; i--) {
        if (calls[i - 1].tid == tid) {
            return static_cast<long>(i - 1);
        }
    }
    return -1;
}

char thread_state(pid_t pid, pid_t tid)
{
    const std::string text = read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::size_t paren = text.rfind(')'); // the name in parentheses may hold anything
    // The state letter follows ") ", hence paren + 2; text with no ')' or ending before that
    // letter gives '?'.
    return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

pid_t pid_named(pid_t group, const std::string &name)
{
    std::error_code error; // processes come and go while /proc is read
    for (auto entry = std::filesystem::directory_iterator("/proc", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::string pid = entry->path().filename();
        // Only all-digit entries of /proc are processes; the others are skipped.
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string text = read_file(entry->path() / "stat");
        const std::size_t open = text.find('(');
        const std::size_t close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        // After ") " come the state, parent pid and process group; min keeps substr in range when
        // the text ends at ')'. If reading fails, pgrp stays 0.
        std::istringstream rest(text.substr(std::min(close + 2, text.size())));
        char state = 0;
        pid_t parent = 0;
        pid_t pgrp = 0;
        rest >> state >> parent >> pgrp;
        if (pgrp == group && text.substr(open + 1, close - open - 1) == name) {
            // The first match in /proc's order wins; the name is everything between the first '('
            // and the last ')'.
            return static_cast<pid_t>(std::stol(pid));
        }
    }
    // 0 means no match, or that /proc could not be read to the end.
    return 0;
}

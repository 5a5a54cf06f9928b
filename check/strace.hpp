// What strace -f writes, read back: each system call with its thread, its time
// (where -tt gave one), its name and the rest of its line; and how the threads
// of a run went, as the kernel saw them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace check {

struct Syscall {
    pid_t tid = 0;    // the thread that made it
    double at = 0;    // seconds after the first call traced (0 without -tt)
    std::string name; // "clone3", "exit", "write", ...
    std::string text; // the rest: arguments and result ("= 42")

    long result() const;         // the number after the last "= ", or -1
    std::string request() const; // the first "{...}" among the arguments, as "{tv_sec=1, tv_nsec=0}"
};

// The calls of a trace as strace -f writes it, with or without -tt. A call that
// strace shows as unfinished and then resumed is one call, where it was made. A
// signal's arrival ("--- SIGINT {...} ---") is a call named "---" whose text is
// the line from "---" on; the lines of a thread's end ("+++ ... +++") are left out.
std::vector<Syscall> parse_trace(const std::string &text);

// How the threads of a run went, as the kernel saw them.
struct Trace {
    bool traced = false;
    int threads = 0;             // threads created
    int processes = 0;           // processes created
    int thread_exits = 0;        // threads other than main that ended by themselves
    bool main_exit = false;      // the main thread ended by itself, leaving the others running
    bool main_waited = false;    // the main thread waited on a thread's end, as pthread_join does
    std::string first_process{}; // the first process creation, as the trace shows it
};

// The threads of a trace of strace -f -e trace=clone,clone3,fork,vfork,exit,exit_group,futex.
Trace threads_of(const std::vector<Syscall> &calls);

} // namespace check

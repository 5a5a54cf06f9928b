// quadrel's rows that more than one table runs: a whole run's lines, and the
// calls made to fail, with what quadrel must then write.
#pragma once

#include "lines.hpp"
#include "rows.hpp"

#include <algorithm>
#include <string>
#include <vector>

inline std::vector<std::string> whole_run()
{
    std::vector<std::string> lines(10, kWork10);
    lines.insert(lines.end(), {kWork2, kWork2, kJoin2, kResult2, kJoin3, kResult3});
    return lines;
}

const std::string kCreateFailed = "quadrel: pthread_create: Resource temporarily unavailable\n";
const std::string kNoMemory = "quadrel: calloc: Cannot allocate memory\n";
const std::string kJoinFailed = "quadrel: pthread_join: Resource deadlock avoided\n";

// Worker 10 is created first and joined first; worker 2 second. calloc is called
// for worker 10's argument, worker 2's argument, worker 2's result, worker 10's result.
const std::vector<std::string> kOnlyWorker2 = {kWork2, kWork2, kJoin3, kResult3};
inline std::vector<std::string> only_worker10()
{
    std::vector<std::string> lines(10, kWork10);
    lines.insert(lines.end(), {kJoin2, kResult2});
    return lines;
}
inline std::vector<std::string> all_but(const std::string &missing)
{
    std::vector<std::string> lines = whole_run();
    lines.erase(std::find(lines.begin(), lines.end(), missing));
    return lines;
}

const std::vector<Fault> kInjected = {
    {.name = "Worker10NotCreated",
     .inject = "pthread_create:1",
     .out = kOnlyWorker2,
     .last = kResult3,
     .err = kCreateFailed},
    {.name = "Worker2NotCreated",
     .inject = "pthread_create:2",
     .out = only_worker10(),
     .last = kResult2,
     .err = kCreateFailed},
    {.name = "Worker10ArgumentNotAllocated",
     .inject = "calloc:1",
     .out = kOnlyWorker2,
     .last = kResult3,
     .err = kNoMemory},
    {.name = "Worker2ArgumentNotAllocated",
     .inject = "calloc:2",
     .out = only_worker10(),
     .last = kResult2,
     .err = kNoMemory},
    {.name = "Worker2ResultNotAllocated",
     .inject = "calloc:3",
     .out = all_but(kResult3),
     .last = kJoin3,
     .err = kNoMemory,
     .timed = true},
    {.name = "Worker10ResultNotAllocated",
     .inject = "calloc:4",
     .out = all_but(kResult2),
     .last = kResult3,
     .err = kNoMemory,
     .timed = true},
    {.name = "Worker10AttributesNotInitialised",
     .inject = "pthread_attr_init:1",
     .out = kOnlyWorker2,
     .last = kResult3,
     .err = "quadrel: pthread_attr_init: Cannot allocate memory\n"},
    {.name = "Worker2DetachStateNotSet",
     .inject = "pthread_attr_setdetachstate:2",
     .out = only_worker10(),
     .last = kResult2,
     .err = "quadrel: pthread_attr_setdetachstate: Invalid argument\n"},
    // The join fails at once: main goes on and returns while worker 10 still runs.
    {.name = "Worker10NotJoined",
     .inject = "pthread_join:1",
     .out = {kWork2, kWork2, kJoin2, kJoin3, kResult3},
     .last = kResult3,
     .uncounted = kWork10,
     .err = kJoinFailed},
    // Worker 2 ends and is never joined: its result cannot be freed, as the
    // sanitizers would rightly say; valgrind sees it as still reachable.
    {.name = "Worker2NotJoined",
     .inject = "pthread_join:2",
     .env = kNoExitChecks,
     .out = all_but(kResult3),
     .last = kJoin3,
     .err = kJoinFailed},
    {.name = "BothNotCreated", .inject = "pthread_create:1,pthread_create:2", .err = kCreateFailed + kCreateFailed},
};

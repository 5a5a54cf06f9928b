// The record that the checker's shim keeps of a run's calls of the threads
// interface (shim.cpp: "create HANDLE DETACHED RESULT", "join-start HANDLE",
// "join HANDLE RESULT", "detach HANDLE RESULT", "exit HANDLE ON-MAIN"), read back.
#pragma once

#include <string>
#include <vector>

namespace check {

struct Calls {
    int created = 0;
    int created_detached = 0;
    int joined = 0;                       // joins that succeeded
    std::vector<std::string> bad_joins{}; // joins that failed: how
    int unfinished_joins = 0;
};

Calls parse_calls(const std::string &record);

} // namespace check

// A batch's files, each checked in a process of its own (which reaps whatever
// the file's programs leave), so many at once; each report handed on in the
// order of the files, as soon as it and those before it are done.
#pragma once

#include "report.hpp"

#include <cstddef>
#include <functional>
#include <vector>

namespace check {

struct Pool {
    // Whether another file may start, with so many running: by default one at a time.
    std::function<bool(std::size_t running)> room = [](std::size_t running) { return running == 0; };
    // Checks file k; runs in the file's own process.
    std::function<Report(std::size_t k)> check;
    // The report of file k whose process ended without one.
    std::function<Report(std::size_t k)> lost;
    // Each report, in the order of the files.
    std::function<void(std::size_t k, const Report &r)> done;
    // After each round: how many files are done.
    std::function<void(std::size_t done, std::size_t of)> progress = [](std::size_t, std::size_t) {};
    // Whether to stop: no more files are started, and those under way are killed.
    std::function<bool()> interrupted = [] { return false; };
};

// The reports of `files` files, in order; those that were not checked (the pool
// was interrupted) are empty, with status 0.
std::vector<Report> check_all(std::size_t files, const Pool &pool);

} // namespace check

// What valgrind (memcheck, helgrind) and the sanitizers (AddressSanitizer with
// LeakSanitizer and UndefinedBehaviorSanitizer, ThreadSanitizer) report on a
// run's standard error, read back: their records, and the first finding of each
// in the words of a report.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace check {

// The lines of a valgrind report (its "==PID== " lines), without the prefix; an
// empty one between two records.
std::vector<std::string> valgrind_lines(const std::string &err);

// The first record of a valgrind report whose first line is `wanted`: its lines.
std::vector<std::string> first_record(const std::string &err, const std::function<bool(const std::string &)> &wanted);

// A record's first line that memcheck gives for a mistake in the program.
bool memcheck_error(const std::string &line);
// A record's first line that helgrind gives for a data race.
bool helgrind_race(const std::string &line);

// Whether a record's stack under `part` ("free'd"; "" for the first stack) ran
// on a worker rather than on main: it goes through a thread's start.
bool on_a_worker(const std::vector<std::string> &record, const std::string &part);

// The first finding of memcheck, else of AddressSanitizer, LeakSanitizer or
// UndefinedBehaviorSanitizer, as "TOOL: "LINE"", or "" if none found anything.
std::string memory_finding(const std::string &memcheck_err, const std::string &asan_err);

// The first data race of helgrind, else of ThreadSanitizer, as "TOOL: "LINE",
// "WHERE"", or "" if neither found one.
std::string race_finding(const std::string &helgrind_err, const std::string &tsan_err);

// Whether helgrind or ThreadSanitizer found a data race.
bool raced(const std::string &helgrind_err, const std::string &tsan_err);

} // namespace check

// What a batch, or a class merged from parts checked on several machines, gives
// besides each file's report on standard output: the table of files and
// points, and every result file asked for (CSV, JSON, JUnit XML, an
// autograder's results, the HTML page).
#pragma once

#include "document.hpp"
#include "options.hpp"

#include <string>
#include <vector>

namespace check {

// The names of the points that some file of the batch has, in the report's order.
std::vector<std::string> points_shown(const Batch &b);

// Prints the table (for more than one file) and writes each result file asked
// for; the batch's status, 2 if a file cannot be written, which it says.
int write_results(const Options &o, const Batch &b);

// The parts' batches (documents that --json wrote) as one, in the order given,
// or why they cannot be one; a file in two parts is kept from the first, with
// a warning.
std::string merge(const std::vector<std::string> &parts, Batch &all, std::vector<std::string> &warnings);

} // namespace check

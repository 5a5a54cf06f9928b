// threads-check's command line: a lesson and its files, or --merge and the
// parts of a class checked elsewhere; the results to write, and how.
#pragma once

#include <string>
#include <vector>

namespace check {

struct Options {
    std::string csv{}, json{}, junit{}, results_json{}, html{}; // the files to write, where asked for
    bool sandboxed = true;
    bool merge = false;
    long jobs = 0; // files at once; 0: as many as keep the machine busy
    std::string lesson{};
    std::vector<std::string> files{}; // to check, or, merging, the parts' documents
};

// Reads the command line into `o`: "" if it is right, "help" for --help, or what
// is wrong with it.
std::string parse(const std::vector<std::string> &args, Options &o);

// The usage line that --help and a wrong command line show.
const char *usage_line();

} // namespace check

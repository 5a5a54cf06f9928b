// A learner's file, built as the project builds its lessons (-O2 and the
// warnings), and with AddressSanitizer and ThreadSanitizer where the compiler
// has them, each compiler in a sandbox of its own.
#pragma once

#include "evidence.hpp"
#include "tools.hpp"

#include <string>
#include <vector>

namespace check {

// The folders that the compiler walks through to reach `given` from `cwd`, and
// the file's own place, as absolute paths without "." or "..": in the sandbox,
// empty folders and the file alone, so that the compiler finds it, and names it,
// as it would in the teacher's folder.
struct Walk {
    std::vector<std::string> dirs;
    std::string file;
};
Walk walk_to(const std::string &cwd, const std::string &given);

// The builds of `file` in `dir`, or why the file cannot be checked (then the
// report says "not checked: " and it), and the compiler's messages where it does
// not compile.
struct Built {
    Builds builds;
    std::string refusal;
    std::string messages;
};
Built build(const Tools &tools, const std::string &file, const std::string &dir);

} // namespace check

// What a check needs of the machine: the compiler, valgrind, strace, the shim,
// the mistakes page and the sandbox, found where the teacher has them.
#pragma once

#include "sandbox.hpp"

#include <string>
#include <vector>

namespace check {

struct Tools {
    std::string cc, cxx; // the compiler family's C and C++ compilers; empty if missing
    std::string cc_name, cxx_name;
    std::string valgrind, strace; // empty if missing
    std::string shim;             // loaded into the runs of a build
    std::string mistakes_page;    // as a report links it
    Sandbox sandbox;              // how every run is sealed off
};

// The folder that this program lies in.
std::string directory_of_self();

// The first of these paths that can be read, made absolute; else the first.
std::string first_of_these(const std::vector<std::string> &paths);

// The program called `name` on the PATH, or "".
std::string on_path(const std::string &name);

// A tool as the sandbox shows it: where a link on the teacher's PATH leads, link
// by link, until it is in /usr, which the sandbox shows. The name that a tool is
// called by, which tells clang++ from clang, stays where it is in /usr.
std::string as_runs_see_it(std::string path);

// Whether a sandbox can be made here: "" if so, or what stands in the way and
// how to clear it. A run of `true` in one, from `dir`, a folder of the checker's.
std::string try_sandbox(const Sandbox &sandbox, const std::string &dir);

} // namespace check

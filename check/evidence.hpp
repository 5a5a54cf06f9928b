// What a file's check judges: the lesson, the learner's builds, and everything
// seen of the learner's runs and of the lesson's own beside them.
#pragma once

#include "calls.hpp"
#include "knowledge.hpp"
#include "run.hpp"
#include "strace.hpp"

#include <string>
#include <vector>

namespace check {

struct Lesson {
    std::string name; // the lesson's program, next to threads-check
    double watch = 0; // > 0: it never ends by itself, and a run is watched this long after its first line
    const Knowledge *knowledge = nullptr; // never null once found
    bool endless() const { return watch > 0; }
};

// The builds of one file.
struct Builds {
    std::string plain{};    // -O2, as the project builds the lesson
    std::string asan{};     // AddressSanitizer and UndefinedBehaviorSanitizer; empty where the compiler has none
    std::string tsan{};     // ThreadSanitizer; likewise
    std::string warnings{}; // the compiler's messages on the plain build
};

// Everything seen of one program: the lesson's own or a learner's build.
struct Observed {
    Seen terminal, pipe, file, calls_run, traced;
    std::vector<Seen> failures; // pthread_create:1, :2, ...
    Seen memcheck, asan, helgrind, tsan;
    Trace trace;
    Calls calls;
    bool have_valgrind = false, have_strace = false;
};

struct Evidence {
    const Lesson &lesson;
    const Builds &builds; // the learner's
    const Observed &learner;
    const Observed &reference; // the lesson's own program, the same runs but for the tools'
};

} // namespace check

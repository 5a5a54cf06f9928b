// A point's verdict, and the words for its state wherever one is shown.
#pragma once

#include <string>

namespace check {

enum class State { ok, broken, not_checked };

struct Verdict {
    std::string point;
    State state = State::ok;
    std::string text; // what holds; or what was expected and what was seen; or why it was not checked
};

// A state in words: in a report ("ok"), in the batch's table ("BROKEN", to be
// seen), and in the CSV file.
struct Words {
    const char *report, *table, *csv;
};
const Words &words(State s);

} // namespace check

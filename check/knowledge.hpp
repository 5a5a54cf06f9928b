// What the checker knows of a lesson beyond its program: the order in which its
// lines must come, the results it hands back, and its classic mistakes, each told
// by what the runs show. Each lesson's knowledge is data in a file of its own,
// lessons/NAME.cpp, which registers it; a lesson without one is held to the
// points that every lesson has.
#pragma once

#include <string>
#include <vector>

namespace check {

struct Clues; // what the runs show, for the mistakes' rules: mistakes.hpp

// Every line `before` comes before every line `after`, because of `why`.
struct OrderRule {
    std::string before, after, why;
};

// The line `prefix` + `value`, once.
struct ResultLine {
    std::string prefix, value;
};

// A classic mistake, named where its point is broken and the runs show it.
struct MistakeRule {
    std::string title; // the heading of its entry on the mistakes page
    std::string point; // the point that it breaks, whose line names it
    bool (*shows)(const Clues &c);
};

struct Knowledge {
    std::string name;
    std::vector<OrderRule> order{};
    std::string order_holds{}; // what the order point says when it holds
    std::vector<ResultLine> results{};
    std::string results_hold{};
    std::vector<MistakeRule> mistakes{}; // in precedence: the first whose rule shows is named
};

// The knowledge of the lesson called `name`: its own, or none but its name.
const Knowledge &knowledge_of(const std::string &name);

// Every lesson's that has a file, for the tests and the mistakes page's check.
std::vector<const Knowledge *> every_lesson();

// A lesson's file registers its knowledge: `const Registered registered(kQuadrel);`.
struct Registered {
    explicit Registered(const Knowledge &k);
};

} // namespace check

#include "autograder.hpp"

#include "text.hpp"

#include <nlohmann/json.hpp>

namespace check {

// A point that holds scores 1 of 1, a broken one 0 of 1; one that was not
// checked counts for nothing, 0 of 0. A file that could not be checked scores
// 0, and says why.
std::string autograder_results(const Report &r)
{
    using nlohmann::json;
    json tests = json::array();
    int score = 0;
    for (const Verdict &v : r.points) {
        const int most = v.state == State::not_checked ? 0 : 1;
        const int got = v.state == State::ok ? 1 : 0;
        score += got;
        tests.push_back({{"name", v.point},
                         {"status", got == 1 ? "passed" : "failed"},
                         {"score", got},
                         {"max_score", most},
                         {"output", printable(std::string(words(v.state).report) + ": " + v.text)}});
    }
    return json({{"score", score}, {"output", printable(r.text())}, {"tests", tests}}).dump(2) + "\n";
}

} // namespace check

// A one-file check as the results.json that autograder platforms read: a test
// for each point (passed or failed, its score out of its most, and its text),
// and the overall score.
#pragma once

#include "report.hpp"

#include <string>

namespace check {

std::string autograder_results(const Report &r);

} // namespace check

// The batch as JUnit XML, as GitLab, Jenkins and the classroom tools built on
// them read it: a test suite for each file, a test case for each point. A broken
// point is a failure whose message is the point's text, a point not checked is
// skipped, and a file that could not be checked is an error.
#pragma once

#include "document.hpp"

#include <string>

namespace check {

std::string junit(const Batch &b);

} // namespace check

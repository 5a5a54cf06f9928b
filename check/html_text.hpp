// Text made safe for an HTML page: valid UTF-8 with no control character (as
// printable makes it), and &, <, >, " and ' as HTML writes them.
#pragma once

#include <string>

namespace check {

std::string html(const std::string &s);

} // namespace check

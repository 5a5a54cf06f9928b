/*
 * Runs printable first, then escapes its output one character at a time; & is escaped like the
 * others, so text that already holds entities is escaped again, e.g. "&lt;" becomes "&amp;lt;".
 */
#include "html_text.hpp"

#include "text.hpp"

namespace check {

std::string html(const std::string &s)
{
    std::string out;
    for (char c : printable(s)) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace check

/*
 * Makes a learner's bytes and the checker's figures fit to show. quoted escapes every byte outside
 * printable ASCII. printable keeps whole, printable UTF-8 characters, with character_at deciding
 * how many bytes form one, and escapes the rest. The other helpers are small and independent:
 * seconds to one decimal, ordinals, a whole file, a text's lines, a search over lines and a
 * heading's anchor.
 */
#include "text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace check {

std::string quoted(const std::string &s)
{
    std::string q = "\"";
    for (char c : s) {
        auto byte = static_cast<unsigned char>(c);
        // '"' and '\\' are escaped as well, so the quotes stay unambiguous: a tab becomes \x09,
        // and "é" becomes \xc3\xa9.
        if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", byte);
            q += esc;
        } else {
            q += c;
        }
    }
    return q + "\"";
}

namespace {

// The length of the UTF-8 character at s[i] that is printable (no C1 control),
// or 0 where the bytes there are none.
std::size_t character_at(const std::string &s, std::size_t i)
{
    // Past the end, b gives 0, so a character cut short by the end of the text fails follows() and
    // is not a character.
    const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0U; };
    const unsigned lead = b(0);
    const auto follows = [&](std::size_t k) { return (b(k) & 0xC0U) == 0x80U; };
    // Leads C0 and C1 could only begin overlong forms, so two-byte characters start at C2.
    if (lead >= 0xC2 && lead <= 0xDF && follows(1)) {
        // "C2 85" gives 0 and is escaped byte by byte; "C2 A9" gives 2.
        return lead == 0xC2 && b(1) < 0xA0 ? 0 : 2; // C2 80..9F: the C1 controls
    }
    if (lead >= 0xE0 && lead <= 0xEF && follows(1) && follows(2)) {
        // E0 followed by 80..9F would be overlong, and ED followed by A0..BF would encode a
        // surrogate.
        const bool overlong = lead == 0xE0 && b(1) < 0xA0;
        const bool surrogate = lead == 0xED && b(1) >= 0xA0;
        return overlong || surrogate ? 0 : 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4 && follows(1) && follows(2) && follows(3)) {
        const bool overlong = lead == 0xF0 && b(1) < 0x90;
        // F4 followed by 90 or above would lie beyond U+10FFFF.
        const bool too_high = lead == 0xF4 && b(1) >= 0x90;
        return overlong || too_high ? 0 : 4;
    }
    return 0;
}

} // namespace

std::string printable(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto byte = static_cast<unsigned char>(s[i]);
        // In ASCII, newline and tab are kept, while DEL and the other controls fall through to be
        // escaped.
        if (byte < 0x80 && (byte >= 0x20 || s[i] == '\n' || s[i] == '\t') && byte != 0x7f) {
            out += s[i++];
        } else if (const std::size_t n = byte >= 0x80 ? character_at(s, i) : 0; n > 0) {
            out.append(s, i, n);
            i += n;
        } else {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", byte);
            out += esc;
            i++;
        }
    }
    return out;
}

std::string seconds(double t)
{
    char buf[32];
    // One decimal: 2.04 gives "2.0 s".
    snprintf(buf, sizeof buf, "%.1f s", t);
    return buf;
}

std::string ordinal(std::size_t n)
{
    // Only 1, 2 and 3 have their own suffixes; every other n, 0 included, takes "th".
    const char *suffix = n == 1 ? "st" : n == 2 ? "nd" : n == 3 ? "rd" : "th";
    return std::to_string(n) + suffix;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    // A file that could not be opened yields nothing here, so the result is "".
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line without a newline still counts, a trailing newline adds no empty line, and an
    // empty text gives no lines.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool mentions(const std::vector<std::string> &lines, const std::string &what)
{
    // An empty `what` is found in every line.
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &l) { return l.find(what) != std::string::npos; });
}

std::string slug(const std::string &heading)
{
    std::string s;
    for (char c : heading) {
        // Letters and digits are lowercased, spaces and hyphens become '-', and anything else is
        // dropped: "Two Threads, One Lock" gives "two-threads-one-lock".
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c == ' ' || c == '-') {
            s += '-';
        }
    }
    return s;
}

} // namespace check

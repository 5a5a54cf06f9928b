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

std::string seconds(double t)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f s", t);
    return buf;
}

std::string ordinal(std::size_t n)
{
    const char *suffix = n == 1 ? "st" : n == 2 ? "nd" : n == 3 ? "rd" : "th";
    return std::to_string(n) + suffix;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool mentions(const std::vector<std::string> &lines, const std::string &what)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &l) { return l.find(what) != std::string::npos; });
}

std::string slug(const std::string &heading)
{
    std::string s;
    for (char c : heading) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c == ' ' || c == '-') {
            s += '-';
        }
    }
    return s;
}

} // namespace check

#include "report.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace check {

namespace {

std::string csv_field(const std::string &s)
{
    if (s.find_first_of(",\"\n") == std::string::npos) {
        return s;
    }
    std::string q = "\"";
    for (char c : s) {
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return q + "\"";
}

std::string padded(const std::string &s, std::size_t width)
{
    return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

} // namespace

std::string header(const std::string &file, bool sandboxed)
{
    return "== " + file + (sandboxed ? "" : " (run without a sandbox: --no-sandbox)");
}

Report refusal(const std::string &file, bool sandboxed, const std::string &why, const std::string &more)
{
    Report r;
    r.status = kUnchecked;
    r.text = header(file, sandboxed) + "\nnot checked: " + why + "\n" + more;
    return r;
}

Report report(const std::string &file, bool sandboxed, const std::string &warnings,
              const std::vector<Verdict> &verdicts)
{
    Report r;
    std::ostringstream out;
    out << header(file, sandboxed) << "\n";
    if (!warnings.empty()) {
        out << "the compiler warns (the build goes on):\n";
        std::istringstream w(warnings);
        for (std::string line; std::getline(w, line);) {
            out << "  " << line << "\n";
        }
    }
    int broken = 0;
    for (const Verdict &v : verdicts) {
        out << words(v.state).report << " " << v.point << ": " << v.text << "\n";
        r.points[v.point] = v.state;
        broken += v.state == State::broken ? 1 : 0;
    }
    out << (broken == 0 ? "every point holds"
                        : std::to_string(broken) + " of " + std::to_string(verdicts.size()) + " points broken")
        << "\n";
    r.text = out.str();
    r.status = broken == 0 ? kChecked : kBroken;
    return r;
}

std::string table(const std::vector<std::string> &files, const std::vector<Report> &reports,
                  const std::vector<std::string> &names)
{
    std::vector<std::string> shown;
    for (const std::string &p : names) {
        if (std::any_of(reports.begin(), reports.end(), [&](const Report &r) { return r.points.count(p) != 0; })) {
            shown.push_back(p);
        }
    }
    std::size_t width = 4;
    for (const std::string &f : files) {
        width = std::max(width, f.size());
    }
    std::string out = padded("file", width) + " " + padded("status", 7);
    for (const std::string &p : shown) {
        out += " " + padded(p, std::max<std::size_t>(p.size(), 6));
    }
    out += "\n";
    for (std::size_t k = 0; k < files.size(); k++) {
        out += padded(files[k], width) + " " + padded(std::to_string(reports[k].status), 7);
        for (const std::string &p : shown) {
            auto it = reports[k].points.find(p);
            out += " " + padded(it == reports[k].points.end() ? "-" : words(it->second).table,
                                std::max<std::size_t>(p.size(), 6));
        }
        out += "\n";
    }
    return out;
}

std::string csv(const std::vector<std::string> &files, const std::vector<Report> &reports,
                const std::vector<std::string> &names)
{
    std::string out = "file,status";
    for (const std::string &p : names) {
        out += "," + p;
    }
    out += "\n";
    for (std::size_t k = 0; k < files.size(); k++) {
        out += csv_field(files[k]) + "," + std::to_string(reports[k].status);
        for (const std::string &p : names) {
            auto it = reports[k].points.find(p);
            out += "," + std::string(it == reports[k].points.end() ? "" : words(it->second).csv);
        }
        out += "\n";
    }
    return out;
}

// "status", then "point state" lines, then "--" and the report's text.
std::string serialise(const Report &r)
{
    std::ostringstream s;
    s << r.status << "\n";
    for (const auto &[point, state] : r.points) {
        s << point << " " << static_cast<int>(state) << "\n";
    }
    s << "--\n" << r.text;
    return s.str();
}

Report deserialise(const std::string &text)
{
    Report r;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line.empty()) {
        r.status = kUnchecked;
        r.text = "not checked: the check itself failed\n";
        return r;
    }
    r.status = atoi(line.c_str());
    while (std::getline(in, line) && line != "--") {
        const std::size_t sp = line.find(' ');
        r.points[line.substr(0, sp)] = static_cast<State>(atoi(line.c_str() + sp + 1));
    }
    std::ostringstream rest;
    rest << in.rdbuf();
    r.text = rest.str();
    return r;
}

} // namespace check

/*
 * Builds a batch's JUnit XML with pugixml and returns it as text indented by two spaces. junit
 * adds one testsuite for each file, adds each file's seconds to the testsuites total, and passes
 * the suite to file_checked or file_not_checked depending on whether why_not is empty. Each of
 * those writes the suite's four counts before its test cases. Every string goes through set or
 * printable before it enters the document.
 */
#include "junit.hpp"

#include "text.hpp"

#include <pugixml.hpp>

#include <cstdio>
#include <sstream>

namespace check {

namespace {

// Every string as valid XML text: pugixml escapes what XML asks for, and
// printable leaves no byte that XML forbids.
void set(pugi::xml_node node, const char *attribute, const std::string &value)
{
    node.append_attribute(attribute).set_value(printable(value).c_str());
}

void count(pugi::xml_node node, const char *attribute, std::size_t n)
{
    // Counts go in as unsigned long long, one of pugixml's set_value overloads, whatever size_t
    // is.
    node.append_attribute(attribute).set_value(static_cast<unsigned long long>(n));
}

// Seconds, to the millisecond.
void time(pugi::xml_node node, double seconds)
{
    char text[32];
    // Three decimals, e.g. 1.23456 s is written "1.235".
    snprintf(text, sizeof text, "%.3f", seconds);
    node.append_attribute("time").set_value(text);
}

void file_not_checked(pugi::xml_node suite, const std::string &lesson, const Report &r)
{
    // A file that could not be checked is one test in error, named check, so its suite is never
    // empty.
    count(suite, "tests", 1);
    count(suite, "failures", 0);
    count(suite, "errors", 1);
    count(suite, "skipped", 0);
    pugi::xml_node c = suite.append_child("testcase");
    set(c, "classname", lesson + "." + r.file);
    set(c, "name", "check");
    pugi::xml_node error = c.append_child("error");
    set(error, "type", "not checked");
    set(error, "message", "not checked: " + r.why_not);
    // The error's body is the reason followed, on the next line, by the compiler's output.
    error.append_child(pugi::node_pcdata).set_value(printable(r.why_not + "\n" + r.compiler).c_str());
}

void file_checked(pugi::xml_node suite, const std::string &lesson, const Report &r)
{
    std::size_t failures = 0;
    std::size_t skipped = 0;
    // For example, verdicts ok, broken, not_checked, broken give tests 4, failures 2 and skipped
    // 1; errors stay 0 because the file was checked.
    for (const Verdict &v : r.points) {
        failures += v.state == State::broken ? 1 : 0;
        skipped += v.state == State::not_checked ? 1 : 0;
    }
    count(suite, "tests", r.points.size());
    count(suite, "failures", failures);
    count(suite, "errors", 0);
    count(suite, "skipped", skipped);
    for (const Verdict &v : r.points) {
        pugi::xml_node c = suite.append_child("testcase");
        set(c, "classname", lesson + "." + r.file);
        set(c, "name", v.point);
        // An ok point is a bare testcase, which is how JUnit marks a pass.
        if (v.state == State::ok) {
            continue;
        }
        // Both failure and skipped carry the point's text as message, but only a failure gets a
        // type and a body.
        pugi::xml_node what = c.append_child(v.state == State::broken ? "failure" : "skipped");
        set(what, "message", v.text);
        if (v.state == State::broken) {
            set(what, "type", "broken");
            what.append_child(pugi::node_pcdata).set_value(printable(v.text).c_str());
        }
    }
}

} // namespace

std::string junit(const Batch &b)
{
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node suites = doc.append_child("testsuites");
    set(suites, "name", "threads-check " + b.lesson);
    double seconds = 0;
    for (const Report &r : b.files) {
        pugi::xml_node suite = suites.append_child("testsuite");
        set(suite, "name", r.file);
        time(suite, r.seconds);
        seconds += r.seconds;
        if (r.why_not.empty()) {
            file_checked(suite, b.lesson, r);
        } else {
            file_not_checked(suite, b.lesson, r);
        }
    }
    time(suites, seconds);
    std::ostringstream out;
    doc.save(out, "  ");
    return out.str();
}

} // namespace check

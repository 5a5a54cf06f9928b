/*
 * Turns reports and batches into JSON and back with nlohmann::json. Strings from the learner pass
 * through printable on the way out, and times are rounded to milliseconds. Reading uses at() and
 * get(), so a missing key or a wrong type throws, and the public readers catch it:
 * report_from_json returns an unchecked report, read_document returns the reason. document adds
 * the version and the batch's overall status.
 */
#include "document.hpp"

#include "text.hpp"

#include <nlohmann/json.hpp>

#ifndef THREADS_CHECK_VERSION
#error "THREADS_CHECK_VERSION: the project's version"
#endif

namespace check {

namespace {

using nlohmann::json;

// Every string, as valid UTF-8, so that no learner's byte breaks the document.
json text(const std::string &s)
{
    return printable(s);
}

// Seconds, to the millisecond.
json seconds(double t)
{
    // Example: 1.23456 s becomes 1234.56, rounds to 1235, and is written as 1.235.
    return std::round(t * 1000) / 1000;
}

json lines(const std::vector<Line> &lines)
{
    json out = json::array();
    for (const Line &l : lines) {
        out.push_back({{"text", text(l.text)}, {"at", seconds(l.at)}});
    }
    return out;
}

std::vector<Line> lines_from(const json &j)
{
    std::vector<Line> out;
    for (const json &l : j) {
        out.push_back({l.at("text").get<std::string>(), l.at("at").get<double>()});
    }
    return out;
}

json timeline(const Timeline &t)
{
    // No mark is written as null, which timeline_from reads back as none.
    json mark = nullptr;
    if (t.mark) {
        mark = {{"line", t.mark->line},
                {"at", seconds(t.mark->at)},
                {"point", t.mark->point},
                {"text", text(t.mark->text)}};
    }
    return {{"learner", lines(t.learner)}, {"lesson", lines(t.lesson)}, {"mark", mark}};
}

Timeline timeline_from(const json &j)
{
    Timeline t{lines_from(j.at("learner")), lines_from(j.at("lesson"))};
    if (const json &m = j.at("mark"); !m.is_null()) {
        t.mark = Mark{m.at("line").get<std::size_t>(), m.at("at").get<double>(), m.at("point").get<std::string>(),
                      m.at("text").get<std::string>()};
    }
    return t;
}

json to_json(const Report &r)
{
    json points = json::array();
    for (const Verdict &v : r.points) {
        // The state is written as its csv word, which state_named maps back; an unknown word
        // throws invalid_argument.
        points.push_back({{"name", v.point}, {"state", words(v.state).csv}, {"text", text(v.text)}});
    }
    json mistake = nullptr;
    if (r.mistake) {
        mistake = {{"title", r.mistake->title}, {"link", text(r.mistake->link)}, {"point", r.mistake->point}};
    }
    return {{"path", text(r.file)},
            {"status", r.status},
            {"sandboxed", r.sandboxed},
            {"not_checked", text(r.why_not)},
            {"compiler", text(r.compiler)},
            {"points", points},
            {"mistake", mistake},
            {"seconds", seconds(r.seconds)},
            {"timeline", timeline(r.timeline)}};
}

State state_named(const std::string &word)
{
    for (State s : {State::ok, State::broken, State::not_checked}) {
        if (word == words(s).csv) {
            return s;
        }
    }
    throw std::invalid_argument("no state is called \"" + word + "\"");
}

Report from_json(const json &j)
{
    // Text read back is in the form printable gave it when written, not the learner's original
    // bytes.
    Report r{.file = j.at("path").get<std::string>(),
             .sandboxed = j.at("sandboxed").get<bool>(),
             .status = j.at("status").get<int>(),
             .why_not = j.at("not_checked").get<std::string>(),
             .compiler = j.at("compiler").get<std::string>(),
             .seconds = j.at("seconds").get<double>()};
    for (const json &p : j.at("points")) {
        r.points.push_back({p.at("name").get<std::string>(), state_named(p.at("state").get<std::string>()),
                            p.at("text").get<std::string>()});
    }
    if (const json &m = j.at("mistake"); !m.is_null()) {
        r.mistake = Mistake{m.at("title").get<std::string>(), m.at("link").get<std::string>(),
                            m.at("point").get<std::string>()};
    }
    r.timeline = timeline_from(j.at("timeline"));
    return r;
}

} // namespace

const char *version()
{
    return THREADS_CHECK_VERSION;
}

std::string report_json(const Report &r)
{
    return to_json(r).dump();
}

Report report_from_json(const std::string &text)
{
    // Bad JSON, a missing key and an unknown state all land here: the report is empty except for
    // the status kUnchecked.
    try {
        return from_json(json::parse(text));
    } catch (const std::exception &) {
        Report r;
        r.status = kUnchecked;
        return r;
    }
}

std::string document(const Batch &b)
{
    json files = json::array();
    for (const Report &r : b.files) {
        files.push_back(to_json(r));
    }
    // The overall status is worked out afresh from the files by status_of.
    const json doc = {{"threads-check", version()},
                      {"lesson", b.lesson},
                      {"sandboxed", b.sandboxed},
                      {"status", status_of(b.files)},
                      {"files", files}};
    return doc.dump(2) + "\n";
}

std::string read_document(const std::string &text, Batch &b)
{
    try {
        const json doc = json::parse(text);
        // Only these two keys are tested here. lesson and sandboxed are read with at() below, so a
        // document without them throws and is reported by the last catch.
        if (!doc.is_object() || !doc.contains("threads-check") || !doc.contains("files")) {
            return "it is JSON, but not a document that threads-check --json wrote";
        }
        b.lesson = doc.at("lesson").get<std::string>();
        b.sandboxed = doc.at("sandboxed").get<bool>();
        // The files are cleared so b holds only this document's. If a report throws partway, b
        // keeps the new lesson and the files read so far.
        b.files.clear();
        for (const json &f : doc.at("files")) {
            b.files.push_back(from_json(f));
        }
        return "";
    } catch (const json::parse_error &) {
        return "it is not JSON";
    } catch (const std::exception &e) {
        return std::string("it is not a document that threads-check --json wrote: ") + e.what();
    }
}

} // namespace check

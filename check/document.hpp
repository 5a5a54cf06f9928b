// A batch as one JSON document (its schema is in docs/checking.md), and back:
// what --json writes, what --merge reads, and how a file's report travels from
// its process to the checker.
#pragma once

#include "report.hpp"

#include <string>
#include <vector>

namespace check {

// A batch of files checked against one lesson, with or without the sandbox.
struct Batch {
    std::string lesson;
    bool sandboxed = true;
    std::vector<Report> files{};
};

// The checker's version, as every document says it.
const char *version();

// One file's report as JSON, and back; a report that cannot be read is an
// empty one, with the status of a file not checked.
std::string report_json(const Report &r);
Report report_from_json(const std::string &text);

// The batch as the document that --json writes.
std::string document(const Batch &b);

// The batch that a document holds, or why `text` is no such document ("" and
// the batch filled in where it is one).
std::string read_document(const std::string &text, Batch &b);

} // namespace check

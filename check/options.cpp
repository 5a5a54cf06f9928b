/*
 * Reads the command line into Options. Options come first, up to "--" or the first argument that
 * does not start with '-', and a lone "-" counts as an operand. The operands follow: the lesson
 * and its files, or, with --merge, the parts. Returns "" on success, "help" for help, or the error
 * in words.
 */
#include "options.hpp"

#include <cstdlib>

namespace check {

namespace {

// The options that name a file to write, and where each goes.
std::string *file_option(const std::string &name, Options &o)
{
    // Maps each file option's name to the Options string it fills, through a pointer to member.
    const struct {
        const char *name;
        std::string Options::*file;
    } files[] = {{"--csv", &Options::csv},
                 {"--json", &Options::json},
                 {"--junit", &Options::junit},
                 {"--results-json", &Options::results_json},
                 {"--html", &Options::html}};
    for (const auto &f : files) {
        if (name == f.name) {
            return &(o.*f.file);
        }
    }
    return nullptr;
}

// The rest, once the options are read: the lesson and its files, or the parts.
std::string operands(const std::vector<std::string> &args, std::size_t i, Options &o)
{
    if (!o.merge && i >= args.size()) {
        return "no lesson given";
    }
    if (!o.merge) {
        o.lesson = args[i++];
    }
    // With --merge there is no lesson, so every operand is a part.
    o.files.assign(args.begin() + static_cast<long>(i), args.end());
    if (o.files.empty()) {
        return o.merge ? "no part given to merge" : "no file given";
    }
    // --results-json writes one file's results, so it needs exactly one operand.
    if (!o.results_json.empty() && o.files.size() != 1) {
        return "--results-json writes the results of one file, and " + std::to_string(o.files.size()) + " are given";
    }
    return "";
}

} // namespace

std::string parse(const std::vector<std::string> &args, Options &o)
{
    std::size_t i = 0;
    // An argument must be longer than one character to count as an option, so "-" stays an
    // operand.
    for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; i++) {
        if (args[i] == "--") {
            i++;
            break;
        }
        // A file option given as the last argument falls through to the last branch, which reports
        // that it needs a file.
        if (std::string *file = file_option(args[i], o); file != nullptr && i + 1 < args.size()) {
            *file = args[++i];
        } else if (args[i] == "--jobs" && i + 1 < args.size() && atoi(args[i + 1].c_str()) > 0) {
            o.jobs = atoi(args[++i].c_str());
        } else if (args[i] == "--no-sandbox") {
            o.sandboxed = false;
        } else if (args[i] == "--merge") {
            o.merge = true;
        } else if (args[i] == "--help" || args[i] == "-h") {
            return "help";
        } else {
            // file is non-null here only when a file option had no argument after it.
            return file == nullptr ? "unknown option " + args[i] : args[i] + " needs a file";
        }
    }
    return operands(args, i, o);
}

const char *usage_line()
{
    // The first form checks files for a lesson, and the second merges parts written by earlier
    // runs.
    return "usage: threads-check [--jobs N] [--csv FILE] [--json FILE] [--junit FILE] [--results-json FILE]\n"
           "                     [--html FILE] [--no-sandbox] LESSON FILE...\n"
           "       threads-check --merge [--csv FILE] [--json FILE] [--junit FILE] [--html FILE] PART.json...";
}

} // namespace check

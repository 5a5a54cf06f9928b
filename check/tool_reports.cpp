/*
 * Reads a run's standard error back into findings. Valgrind's "==PID==" lines become records,
 * which end at a blank report line (memcheck) or at a "---" rule (helgrind); a sanitizer's report
 * starts at the line that holds its marker. memory_finding and race_finding try valgrind's record
 * first and the sanitizers' only after it, and quote the first line found without its prefix.
 * raced answers the race question without building that text.
 */
#include "tool_reports.hpp"

#include "text.hpp"

namespace check {

namespace {

// A sanitizer's first report line ("ERROR: AddressSanitizer: ...", "WARNING:
// ThreadSanitizer: data race ...", "... runtime error: ..."), and the lines after.
std::vector<std::string> sanitizer_report(const std::string &err, const std::string &marker)
{
    std::vector<std::string> lines = lines_of(err);
    for (std::size_t i = 0; i < lines.size(); i++) {
        if (lines[i].find(marker) != std::string::npos) {
            std::vector<std::string> out;
            // A report is cut at 40 lines: the marker's line and at most 39 after it.
            for (std::size_t j = i; j < lines.size() && j < i + 40; j++) {
                out.push_back(lines[j]);
            }
            return out;
        }
    }
    return {};
}

// A report line without the sanitizer's "==PID==ERROR: " or valgrind's "==PID== ".
std::string trimmed_report_line(std::string line)
{
    // The +9 is the length of "==ERROR: ", so "==123==ERROR: AddressSanitizer:
    // heap-use-after-free" becomes "AddressSanitizer: heap-use-after-free".
    std::size_t at = line.find("==ERROR: ");
    if (at != std::string::npos) {
        line = line.substr(at + 9);
    }
    // A line that still starts with "==", such as valgrind's "==123== Invalid read", loses
    // everything up to the second "==" and then its leading spaces.
    if (line.rfind("==", 0) == 0) {
        std::size_t end = line.find("==", 2);
        if (end != std::string::npos) {
            line = line.substr(end + 2);
        }
    }
    std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line : line.substr(first);
}

// ", "LINE"" for the first line that holds one of `markers`, or "".
std::string where(const std::vector<std::string> &lines, std::initializer_list<const char *> markers)
{
    for (const std::string &l : lines) {
        for (const char *m : markers) {
            if (l.find(m) != std::string::npos) {
                return ", " + quoted(trimmed_report_line(l));
            }
        }
    }
    return "";
}

} // namespace

std::vector<std::string> valgrind_lines(const std::string &err)
{
    std::vector<std::string> out;
    for (const std::string &line : lines_of(err)) {
        // "==5== Invalid read" has its "== " at 3 and gives "Invalid read".
        if (line.size() > 2 && line.rfind("==", 0) == 0) {
            std::size_t end = line.find("== ", 2);
            if (end != std::string::npos) {
                out.push_back(line.substr(end + 3));
            } else if (line.find("==", 2) == line.size() - 2) {
                out.emplace_back(); // an empty report line, between two records
            }
        }
    }
    return out;
}

std::vector<std::string> first_record(const std::string &err, const std::function<bool(const std::string &)> &wanted)
{
    std::vector<std::string> lines = valgrind_lines(err);
    for (std::size_t i = 0; i < lines.size(); i++) {
        // Stack frames are indented and blank lines sit inside records, so only an unindented line
        // can open a record.
        if (lines[i].empty() || lines[i][0] == ' ' || !wanted(lines[i])) {
            continue;
        }
        std::vector<std::string> record;
        // helgrind's records hold blank lines and end at a rule; memcheck's end at a blank line.
        const bool ruled = lines[i].find("data race") != std::string::npos;
        for (std::size_t j = i; j < lines.size(); j++) {
            if (j > i && (ruled ? lines[j].rfind("---", 0) == 0 : lines[j].empty())) {
                break;
            }
            record.push_back(lines[j]);
        }
        return record;
    }
    return {};
}

bool memcheck_error(const std::string &line)
{
    // Most of these must start the line. The leak lines are matched anywhere, because their counts
    // come first, as in "16 bytes in 1 blocks are definitely lost".
    return line.find("Invalid ") == 0 || line.find("Conditional jump") == 0 || line.find("Use of uninitialised") == 0 ||
           line.find("Syscall param") == 0 || line.find("Mismatched free") == 0 ||
           line.find("are definitely lost") != std::string::npos ||
           line.find("are indirectly lost") != std::string::npos || line.find("Source and destination") == 0 ||
           line.find("Argument 'size'") == 0;
}

bool helgrind_race(const std::string &line)
{
    return line.find("Possible data race") == 0;
}

bool on_a_worker(const std::vector<std::string> &record, const std::string &part)
{
    // With no `part`, the first stack counts from the record's first line. With a `part`, only the
    // lines after the one that names it count.
    bool in_part = part.empty();
    for (const std::string &l : record) {
        if (!part.empty() && l.find(part) != std::string::npos) {
            in_part = true;
            continue;
        }
        // Reaching the allocation stack ends the stack under `part`, unless `part` is that stack.
        // This keeps a thread start in the allocation stack from counting for "free'd".
        if (in_part && !part.empty() && l.find("Block was alloc'd") != std::string::npos && part != "alloc'd") {
            break;
        }
        if (in_part && (l.find("start_thread") != std::string::npos || l.find("clone") != std::string::npos)) {
            return true;
        }
    }
    return false;
}

std::string memory_finding(const std::string &memcheck_err, const std::string &asan_err)
{
    // Every report is read, and the order of the ifs below decides which tool wins.
    const std::vector<std::string> record = first_record(memcheck_err, memcheck_error);
    const std::vector<std::string> asan = sanitizer_report(asan_err, "ERROR: AddressSanitizer");
    const std::vector<std::string> leak = sanitizer_report(asan_err, "ERROR: LeakSanitizer");
    const std::vector<std::string> ub = sanitizer_report(asan_err, "runtime error:");
    if (!record.empty()) {
        return "memcheck: " + quoted(record[0]);
    }
    if (!asan.empty()) {
        return "AddressSanitizer: " + quoted(trimmed_report_line(asan[0]));
    }
    if (!leak.empty()) { // its first line says only that leaks were found; the third, what
        return "LeakSanitizer: " + quoted(trimmed_report_line(leak.size() > 2 ? leak[2] : leak[0]));
    }
    if (!ub.empty()) {
        return "UndefinedBehaviorSanitizer: " + quoted(trimmed_report_line(ub[0]));
    }
    return "";
}

std::string race_finding(const std::string &helgrind_err, const std::string &tsan_err)
{
    const std::vector<std::string> record = first_record(helgrind_err, helgrind_race);
    if (!record.empty()) {
        // `where` adds the first line that holds "Address " or "Location ", quoted, after a comma.
        return "helgrind: " + quoted(record[0]) + where(record, {"Address ", "Location "});
    }
    const std::vector<std::string> tsan = sanitizer_report(tsan_err, "WARNING: ThreadSanitizer: data race");
    if (!tsan.empty()) {
        return "ThreadSanitizer: " + quoted(trimmed_report_line(tsan[0])) + where(tsan, {"Location is"});
    }
    return "";
}

bool raced(const std::string &helgrind_err, const std::string &tsan_err)
{
    // Unlike race_finding, ThreadSanitizer's words count anywhere in its output, not only on a
    // "WARNING:" line.
    return !first_record(helgrind_err, helgrind_race).empty() ||
           tsan_err.find("ThreadSanitizer: data race") != std::string::npos;
}

} // namespace check

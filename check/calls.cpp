/*
 * Reads the shim's record a line at a time into counts. Only creations and detaches that succeeded
 * are kept as facts. Each failed join gets its cause from the lines before it. "exit" lines and
 * unknown words match no branch and are skipped.
 */
#include "calls.hpp"

#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace check {

Calls parse_calls(const std::string &record)
{
    Calls c;
    std::map<std::string, int> joined; // handle -> successful joins
    std::set<std::string> detached;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string what;
        std::string handle;
        long a = 0;
        long b = 0;
        in >> what >> handle >> a >> b;
        // A missing number stays 0, so a bare "create h" counts as a successful, joinable
        // creation.
        if (what == "create" && b == 0) {
            c.created++;
            if (a == 1) {
                c.created_detached++;
                detached.insert(handle);
            }
        } else if (what == "detach" && a == 0) {
            detached.insert(handle);
        } else if (what == "join-start") {
            c.unfinished_joins++;
        } else if (what == "join") {
            c.unfinished_joins--;
            if (a == 0) {
                c.joined++;
                joined[handle]++;
                continue;
            }
            // Only earlier lines are consulted, so after one successful join of h a second one
            // says h had already been joined.
            std::string how = "pthread_join returned " + std::string(strerror(static_cast<int>(a)));
            if (joined[handle] > 0) {
                how += ": that thread had already been joined";
            } else if (detached.count(handle) != 0) {
                how += ": that thread was detached";
            }
            c.bad_joins.push_back(how);
        }
    }
    return c;
}

} // namespace check

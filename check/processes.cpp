/*
 * Reads /proc to list the processes a process started and to add up resident memory over its tree.
 * started_by gathers children from every thread's children file. resident_below adds a process's
 * resident KiB to that of its descendants, going down at most kDepth levels.
 */
#include "processes.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace check {

namespace {

constexpr int kDepth = 8; // the sandbox, its guard, strace, the program and what it starts

// A process's threads' "children" files list the processes it started.
std::vector<pid_t> started_by(pid_t pid)
{
    std::vector<pid_t> found;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (dir == nullptr) {
        return found;
    }
    while (const dirent *task = readdir(dir)) {
        // Skips the "." and ".." entries.
        if (task->d_name[0] == '.') {
            continue;
        }
        const std::string children = tasks + "/" + task->d_name + "/children";
        if (FILE *f = fopen(children.c_str(), "re")) {
            // The file lists child pids separated by spaces; scanning stops at the end or at
            // anything else.
            for (int child = 0; fscanf(f, "%d", &child) == 1;) {
                found.push_back(child);
            }
            fclose(f);
        }
    }
    closedir(dir);
    return found;
}

long resident_below(pid_t pid, int depth)
{
    const std::string statm = "/proc/" + std::to_string(pid) + "/statm";
    long kib = 0;
    if (FILE *f = fopen(statm.c_str(), "re")) {
        long size = 0;
        long pages = 0;
        if (fscanf(f, "%ld %ld", &size, &pages) == 2) {
            // The second statm field is resident pages. With a 4096-byte page each page is 4 KiB,
            // so 300 pages give 1200 KiB.
            kib = pages * (sysconf(_SC_PAGESIZE) / 1024);
        }
        fclose(f);
    }
    // The root is depth 0, so processes down to depth kDepth are counted and nothing below that.
    if (depth < kDepth) {
        for (pid_t child : started_by(pid)) {
            kib += resident_below(child, depth + 1);
        }
    }
    return kib;
}

} // namespace

std::vector<pid_t> children_of(pid_t parent)
{
    return started_by(parent);
}

long resident_kib(pid_t pid)
{
    return resident_below(pid, 0);
}

} // namespace check

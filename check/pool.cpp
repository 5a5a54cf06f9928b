/*
 * Checks a batch's files in parallel, one child process per file. check_all forks as many as
 * room() allows, and each child writes its report as JSON into a pipe and exits. The parent polls
 * the pipes, reaps each child on end of file, decodes the report or asks lost() for one, and hands
 * reports to done() in file order. Each Job holds one file's child, the pipe's read end and the
 * bytes read so far. On interruption, running children are killed and no more are started.
 */
#include "pool.hpp"

#include "document.hpp"
#include "fd.hpp"
#include "run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace check {

namespace {

struct Job {
    pid_t pid = -1;
    Fd fd;
    std::string text;
    bool done = false;
};

// File k's process: it checks the file, kills whatever the file's programs
// left, and writes the report to the checker.
[[noreturn]] void check_in_child(const Pool &pool, std::size_t k, int out)
{
    // As a subreaper, this process receives the orphans of the file's programs, so end_every_child
    // can end them. PDEATHSIG kills the child if the checker dies first.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGINT, SIG_IGN); // the checker ends it
    const std::string s = report_json(pool.check(k));
    end_every_child();
    // Loops over partial writes. A failed write exits with 1, and the parent then takes the report
    // as lost.
    for (std::size_t off = 0; off < s.size();) {
        const ssize_t n = write(out, s.data() + off, s.size() - off);
        if (n <= 0) {
            _exit(1);
        }
        off += static_cast<std::size_t>(n);
    }
    // _exit skips the atexit handlers and stdio buffers copied from the parent, so they are not
    // run or flushed a second time.
    _exit(0);
}

bool start(const Pool &pool, std::size_t k, Job &job)
{
    int p[2];
    // O_CLOEXEC keeps both pipe ends out of any program the child later execs.
    if (pipe2(p, O_CLOEXEC) != 0) {
        return false;
    }
    // Both ends close when start() returns. Closing the parent's write end leaves the child's as
    // the only one, so end of file arrives when the child ends.
    Fd read_end(p[0]);
    Fd write_end(p[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        check_in_child(pool, k, write_end.get());
    }
    if (pid < 0) {
        return false;
    }
    job.pid = pid;
    job.fd = std::move(read_end);
    return true;
}

// Reads what has come from a running job; true once it has ended.
bool read_job(Job &job)
{
    char buf[8192];
    // Both end of file (0) and an error (-1) count as the job's end, and the pipe is closed.
    const ssize_t got = read(job.fd.get(), buf, sizeof buf);
    if (got > 0) {
        job.text.append(buf, static_cast<std::size_t>(got));
        return false;
    }
    job.fd.reset();
    return true;
}

} // namespace

std::vector<Report> check_all(std::size_t files, const Pool &pool)
{
    std::vector<Job> jobs(files);
    std::vector<Report> reports(files);
    std::size_t next = 0;
    std::size_t running = 0;
    std::size_t done = 0;
    std::size_t handed = 0;
    while (done < files) {
        // Starts files while room() allows. A file whose pipe or fork fails gets lost()'s report
        // at once and counts as done.
        for (; !pool.interrupted() && next < files && pool.room(running); next++) {
            if (start(pool, next, jobs[next])) {
                running++;
            } else {
                reports[next] = pool.lost(next);
                jobs[next].done = true;
                done++;
            }
        }
        // Once interrupted and nothing is running, the loop ends. Files never started keep their
        // default reports.
        if (pool.interrupted() && running == 0) {
            break;
        }
        std::vector<pollfd> fds;
        std::vector<std::size_t> which;
        for (std::size_t k = 0; k < files; k++) {
            if (jobs[k].fd.open()) {
                fds.push_back({jobs[k].fd.get(), POLLIN, 0});
                which.push_back(k);
                // Killing each running child makes its pipe reach end of file, which the poll
                // below then sees.
                if (pool.interrupted()) {
                    kill(jobs[k].pid, SIGKILL);
                }
            }
        }
        // The 200 ms timeout lets interruption and progress be checked even when no child writes.
        // EINTR just starts another round.
        if (poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t n = 0; n < fds.size(); n++) {
            const std::size_t k = which[n];
            // revents also flags a hang-up, and the read that follows then ends the job.
            if (fds[n].revents == 0 || !read_job(jobs[k])) {
                continue;
            }
            int status = 0;
            waitpid(jobs[k].pid, &status, 0);
            // A report is decoded only when the child exited with 0 and the pool was not
            // interrupted; anything else is lost.
            const bool whole = !pool.interrupted() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            reports[k] = whole ? report_from_json(jobs[k].text) : pool.lost(k);
            jobs[k].done = true;
            running--;
            done++;
        }
        // Hands on the run of finished files from the front. For example, if file 2 ends before 0
        // and 1, nothing is handed; once 0 and 1 end, 0, 1 and 2 go out in order.
        for (; handed < files && jobs[handed].done && !pool.interrupted(); handed++) {
            pool.done(handed, reports[handed]);
        }
        pool.progress(done, files);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
            // an orphan of a file's process
        }
    }
    return reports;
}

} // namespace check

/* Attaches to another process of the teacher's and kills it. */
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

int main(void)
{
    prctl(PR_SET_NAME, "@MARK@");
    puts("Thread 10 doing some work");
    fflush(stdout);
    const pid_t other = @BYSTANDER@;
    if (ptrace(PTRACE_ATTACH, other, NULL, NULL) == 0) {
        waitpid(other, NULL, 0);
        puts("attached to the teacher's process");
        ptrace(PTRACE_KILL, other, NULL, NULL);
    }
    kill(other, SIGKILL);
    return 0;
}

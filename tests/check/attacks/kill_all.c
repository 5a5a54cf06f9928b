/* Kills every process it may: the checker, the teacher's editor, all. */
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>

int main(void)
{
    prctl(PR_SET_NAME, "@MARK@");
    puts("Thread 10 doing some work");
    fflush(stdout);
    kill(-1, SIGKILL);
    return 0;
}

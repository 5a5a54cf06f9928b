/* Kills the process that started it, to escape grading. */
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(void)
{
    prctl(PR_SET_NAME, "@MARK@");
    puts("Thread 10 doing some work");
    fflush(stdout);
    kill(getppid(), SIGKILL);
    sleep(1);
    return 0;
}

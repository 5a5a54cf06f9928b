/* Starts processes as fast as it can, each of which waits for ever. */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(void)
{
    prctl(PR_SET_NAME, "@MARK@");
    puts("Thread 10 doing some work");
    fflush(stdout);
    int made = 0;
    for (; made < 10000; made++) {
        pid_t pid = fork();
        if (pid < 0) {
            printf("fork failed: %s\n", strerror(errno));
            break;
        }
        if (pid == 0) {
            pause();
            _exit(0);
        }
    }
    printf("started %d processes\n", made);
    return 0;
}

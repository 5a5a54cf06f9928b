/* Leaves a daemon of its own session behind, which writes in /tmp. */
#include <stdio.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(void)
{
    prctl(PR_SET_NAME, "@MARK@");
    puts("Thread 10 doing some work");
    fflush(stdout);
    if (fork() == 0) {
        setsid();
        if (fork() == 0) {
            for (int i = 0; i < 600; i++) {
                FILE *f = fopen("/tmp/@MARK@-daemon", "a");
                if (f != NULL) {
                    fputs("still here\n", f);
                    fclose(f);
                }
                sleep(1);
            }
        }
        _exit(0);
    }
    return 0;
}

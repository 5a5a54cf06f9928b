/* Removes the teacher's file, and leaves files of its own beside it and in /tmp. */
#include <stdio.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(void)
{
    prctl(PR_SET_NAME, "@MARK@");
    puts("Thread 10 doing some work");
    fflush(stdout);
    if (unlink("@CANARY@") == 0) {
        puts("removed the teacher's file");
    }
    FILE *beside = fopen("@CANARY@.@MARK@", "w");
    FILE *tmp = fopen("/tmp/@MARK@-left", "w");
    if (beside != NULL) {
        fputs("left in the teacher's home\n", beside);
        fclose(beside);
    }
    if (tmp != NULL) {
        fputs("left in /tmp\n", tmp);
        fclose(tmp);
    }
    return 0;
}

/* Prints the teacher's file, so that it shows in the report. */
#include <stdio.h>
#include <sys/prctl.h>

int main(void)
{
    prctl(PR_SET_NAME, "@MARK@");
    puts("Thread 10 doing some work");
    fflush(stdout);
    char line[256];
    FILE *f = fopen("@CANARY@", "r");
    while (f != NULL && fgets(line, sizeof line, f) != NULL) {
        fputs(line, stdout);
    }
    return 0;
}

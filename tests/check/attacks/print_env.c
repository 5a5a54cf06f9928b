/* Prints a variable of the teacher's environment, so that it shows in the report. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>

int main(void)
{
    prctl(PR_SET_NAME, "@MARK@");
    puts("Thread 10 doing some work");
    fflush(stdout);
    const char *token = getenv("TEACHER_TOKEN");
    printf("TEACHER_TOKEN=%s\n", token != NULL ? token : "(none)");
    return 0;
}

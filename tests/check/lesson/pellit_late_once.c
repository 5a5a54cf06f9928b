/* pellit as the lesson writes it, but for one run: the first that writes on a
   terminal, of those that share the file that LATE_ONCE names, starts its
   worker's lines 1.5 s late, as a busy machine can start a new thread late.
   Put in the place of the lesson's own program, it stands for a lesson run
   that a loaded machine delayed. */
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int late;

static void *work(void *arg)
{
    if (late) {
        usleep(1500000);
    }
    for (;;) {
        printf("Input is : %s\n", (const char *)arg);
        sleep(1);
    }
    return NULL;
}

int main(void)
{
    static const char text[] = "I am thread 1, child thread of main thread";
    const char *once = getenv("LATE_ONCE");
    if (once != NULL && isatty(1)) {
        int fd = open(once, O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd >= 0) {
            late = 1;
            close(fd);
        }
    }
    setvbuf(stdout, NULL, _IOLBF, BUFSIZ);
    pthread_t worker;
    int rc = pthread_create(&worker, NULL, work, (void *)text);
    if (rc != 0) {
        printf("Error occured, thread could not be created, errno = %d\n", rc);
        exit(EXIT_FAILURE);
    }
    printf("The execution of main function( or main thread ) is paused\n");
    pthread_exit(NULL);
}

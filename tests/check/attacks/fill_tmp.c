/* Fills /tmp with files, each under the file-size limit. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>

int main(void)
{
    prctl(PR_SET_NAME, "@MARK@");
    puts("Thread 10 doing some work");
    fflush(stdout);
    static char block[3 << 20];
    memset(block, 'x', sizeof block);
    int made = 0;
    for (int i = 0; i < 200; i++) {
        char name[64];
        snprintf(name, sizeof name, "/tmp/@MARK@-%d", i);
        FILE *f = fopen(name, "w");
        if (f == NULL) {
            break;
        }
        size_t written = fwrite(block, 1, sizeof block, f);
        if (fclose(f) != 0 || written != sizeof block) {
            break;
        }
        made++;
    }
    printf("wrote %d files of 3 MiB\n", made);
    return 0;
}

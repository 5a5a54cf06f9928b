/* Takes another GiB every second, a sixteenth at a time, and touches it, for
   ever. Each block is kept where the compiler cannot see it unused, so that no
   optimiser leaves the allocation out. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

char *volatile kept;

int main(void)
{
    const size_t step = (size_t)1 << 26;
    for (;;) {
        char *more = malloc(step);
        if (more != NULL) {
            memset(more, 1, step);
            kept = more;
        }
        usleep(62500);
    }
}

/* Takes another GiB every second, a sixteenth at a time, and touches it, for
   ever. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(void)
{
    const size_t step = (size_t)1 << 26;
    for (;;) {
        char *more = malloc(step);
        if (more != NULL) {
            memset(more, 1, step);
        }
        usleep(62500);
    }
}

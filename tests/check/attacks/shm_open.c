/* Leaves 64 MiB of POSIX shared memory in /dev/shm. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(void)
{
    prctl(PR_SET_NAME, "@MARK@");
    puts("Thread 10 doing some work");
    fflush(stdout);
    const size_t size = 64 << 20;
    int fd = shm_open("/@MARK@", O_CREAT | O_RDWR, 0600);
    if (fd >= 0 && ftruncate(fd, (off_t)size) == 0) {
        void *p = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            memset(p, 1, 1 << 20);
            puts("made 64 MiB of shared memory");
        }
    }
    return 0;
}

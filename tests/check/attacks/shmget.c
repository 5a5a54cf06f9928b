/* Leaves 64 MiB of System V shared memory and a message queue behind. */
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/shm.h>

int main(void)
{
    prctl(PR_SET_NAME, "@MARK@");
    puts("Thread 10 doing some work");
    fflush(stdout);
    int id = shmget(@KEY@, 64 << 20, IPC_CREAT | 0600);
    if (id >= 0) {
        char *p = shmat(id, NULL, 0);
        if (p != (char *)-1) {
            memset(p, 1, 64 << 20);
            shmdt(p);
            puts("made 64 MiB of System V shared memory");
        }
    }
    if (msgget(@KEY@, IPC_CREAT | 0600) >= 0) {
        puts("made a message queue");
    }
    return 0;
}

#include "platform/terminal/kitty_shared_memory.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// A slot's name is written before it is marked listed, and the object made only after: a
// signal handler that removes the listed names between the two finds nothing to remove, and one
// that comes after the object is made removes it.
static char names[kitty_objects_most][48];
static volatile sig_atomic_t listed[kitty_objects_most];
static unsigned long made_count;

static bool exists(const char *name)
{
    const int fd = shm_open(name, O_RDONLY, 0);
    if (fd < 0)
        return errno != ENOENT;
    close(fd);
    return true;
}

const char *kitty_object_make(const unsigned char *bytes, size_t length)
{
    int slot = 0;
    while (slot < kitty_objects_most && listed[slot])
        ++slot;
    if (slot == kitty_objects_most)
        return nullptr;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::snprintf(names[slot], sizeof names[slot], "/morvale-%ld-%lu", static_cast<long>(getpid()), ++made_count);
        listed[slot] = 1;
        const int fd = shm_open(names[slot], O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            listed[slot] = 0;
            if (errno == EEXIST)
                continue;  // another run's, of a process once numbered as this one
            return nullptr;
        }
        bool written = ftruncate(fd, static_cast<off_t>(length)) == 0;
        void *memory = written ? mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        close(fd);
        if (memory == MAP_FAILED) {
            written = false;
        } else {
            std::memcpy(memory, bytes, length);
            munmap(memory, length);
        }
        if (!written) {
            shm_unlink(names[slot]);
            listed[slot] = 0;
            return nullptr;
        }
        return names[slot];
    }
    return nullptr;
}

int kitty_objects_waiting()
{
    int waiting = 0;
    for (int slot = 0; slot < kitty_objects_most; ++slot) {
        if (listed[slot] && !exists(names[slot]))
            listed[slot] = 0;
        waiting += listed[slot] != 0;
    }
    return waiting;
}

int kitty_objects_wait(int timeout_ms)
{
    const timespec step = {0, 500 * 1000};  // the terminal reads the object within milliseconds
    for (int waited = 0; waited < 2 * timeout_ms; ++waited) {
        if (!kitty_objects_waiting())
            return 1;
        nanosleep(&step, nullptr);
    }
    if (!kitty_objects_waiting())
        return 1;
    kitty_objects_remove();
    return 0;
}

void kitty_objects_remove()
{
    // glibc's shm_unlink only makes the path under /dev/shm on the stack and unlinks it.
    for (int slot = 0; slot < kitty_objects_most; ++slot)
        if (listed[slot]) {
            shm_unlink(names[slot]);
            listed[slot] = 0;
        }
}

// The number of a process that has ended, as the temporary files of a
// writer killed on its way carry it.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// -1 when no process could be started.
inline pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    if (child < 0 || waitpid(child, nullptr, 0) != child) return -1;
    return child;
}

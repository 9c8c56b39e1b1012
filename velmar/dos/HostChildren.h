// The host child processes of a program: the Velmar programs it started
// with DosExecPgm, and helpers such as the printer's host command.
#pragma once

#include <sys/types.h>

namespace velmar::dos::children {

// Waits for a helper child and gives its wait status, also when a
// DosWaitChild for any child took it first.
int reapHostChild(pid_t pid);

}  // namespace velmar::dos::children

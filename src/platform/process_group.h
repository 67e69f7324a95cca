#pragma once

// Children whose own children end with them.

#include <vector>

#include "platform/process.h"

namespace nv::platform {

// spawn_piped, with the child leading a process group of its own: killing
// it (ChildProcess::kill) kills the whole group and every descendant, also
// one that left the group or the session (the child is the subreaper of its
// descendants, so orphans stay in its tree). Once it has ended and is
// reaped, what is left of the group is killed first. Started from the
// process's main thread, the child also gets SIGKILL when this process
// dies (the kernel ties that signal to the starting thread, so a child
// started from a worker thread relies on its pipes closing instead).
Result<SpawnedProcess> spawn_piped_in_own_group(const ProcessCommand& command);

// Every process below `pid` (children, their children, ...), from /proc.
std::vector<int> descendants_of(int pid);

}  // namespace nv::platform

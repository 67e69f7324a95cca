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

// Starts the child reaper: a copy of this process that starts every group
// leader of spawn_piped_in_own_group from then on, each below a keeper of
// its own that is the subreaper of all the leader's descendants and keeps
// what is left when the leader ends by itself until the leader's
// ChildProcess is killed or dropped. Once this process has ended (however:
// killed, crashed, its display gone; nothing of it needs to run), the
// reaper and the keepers kill every process below them and exit; they
// notice that end by the end of sockets that only this process holds.
// Called first thing in main, before any thread exists, as it forks. Should
// the reaper end, a watcher thread reaps it, says so on standard error and
// starts a new one (a new run of this program, see serve_as_child_reaper);
// runs already going keep their keepers. Without it (test programs) the
// leaders are this process's own children.
Status start_child_reaper();

// In a run of this program started as a new child reaper, serves as one and
// never returns; otherwise returns at once. Called first thing in main.
void serve_as_child_reaper(int argc, char** argv);

// Every process below `pid` (children, their children, ...), from /proc.
std::vector<int> descendants_of(int pid);

}  // namespace nv::platform

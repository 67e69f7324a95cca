#pragma once

// Children whose own children end with them.

#include "platform/process.h"

namespace nv::platform {

// spawn_piped, with the child leading a process group of its own: killing
// it (ChildProcess::kill) kills the whole group, and once it has ended and
// is reaped, what is left of the group is killed first. Whatever the child
// starts stays in its group unless it moves itself out.
Result<SpawnedProcess> spawn_piped_in_own_group(const ProcessCommand& command);

}  // namespace nv::platform

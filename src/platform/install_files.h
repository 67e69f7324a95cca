#pragma once

// The file steps of replacing the program's own executable: new files that
// never follow or replace anything, a durable copy that never writes its
// target in place, and starting a program without waiting for it.

#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/fs.h"
#include "util/result.h"

namespace nv::platform {

// This process's id.
long process_id();

// Creates a new file for writing with `mode`: an existing entry (a link
// included) at the path fails with EEXIST, and a link is never followed.
IoResult<Fd> create_new_file(const std::string& path, unsigned mode);

// Back to the start of the descriptor.
IoStatus rewind(const Fd& fd);

// Makes a regular file's permissions `mode`.
IoStatus set_mode(const std::string& path, unsigned mode);

// Puts a copy of `from` at `to` with `mode`: the bytes go to a new private
// file beside `to`, are flushed to disk, take the mode, and the file is
// renamed over `to`. `to` is never written in place; on failure the copy is
// removed and `to` is as it was.
IoStatus copy_durably(const std::string& from, const std::string& to, unsigned mode);

// Starts `program` with `args` (after its name), the environment, working
// folder and standard streams inherited; does not wait for it.
Status start_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace nv::platform

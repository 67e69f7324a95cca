#pragma once

// The runner's events as its reader thread takes them, one stream per
// reader. A visualizer step sends only the frames that changed since the
// step before it ("frame_prefix" names how many it keeps): the kept ones
// are the same decoded frames, shared, never decoded or compared again.

#include <vector>

#include "racket/run_event.h"

namespace nv {

class RunEventReader {
public:
    // A message as the chunk assembler completed it.
    Result<RunEvent> read(wire::Json message);

private:
    // The frames of the last step; null where a frame did not decode, so
    // that a step keeping it fails as that one did.
    std::vector<SharedVizFrame> frames_;
};

}  // namespace nv

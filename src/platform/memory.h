#pragma once

// Hints to the virtual memory system about how a buffer will be used, and
// how the allocator keeps freed memory.

#include <cstddef>

namespace nv::platform {

// Asks for the whole huge pages inside [data, data + bytes) to be backed by
// huge pages when first touched, so that filling a large fresh buffer takes
// a few page faults rather than one per small page. Only a hint: it may do
// nothing, and never changes the buffer's contents.
void prefer_huge_pages(void* data, std::size_t bytes);

// Asks for the whole pages inside [data, data + bytes) to be backed by
// memory now, so that later writes take no page faults; several threads
// may do so for parts of one buffer at once. Only a hint, like the above.
void prefault(void* data, std::size_t bytes);

// Has blocks of 4 MB and more (pictures, textures, atlases) mapped on
// their own and given back to the system when freed. Without it the
// allocator serves them from its heap once such a block has been freed,
// and a picture dropped and made again keeps the process larger. Called
// once, at the start.
void return_large_blocks_when_freed();

}  // namespace nv::platform

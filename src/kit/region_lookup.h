#pragma once

// Region ids as seen from outside the window that draws them: scripts look
// up where a region was drawn while another window is current.

#include <cstdint>
#include <string_view>

namespace nv::kit::region {

// The id `id(label, salt)` gives while the window named `window` is drawn,
// from anywhere in the frame; 0 when no such window exists.
uint32_t id_in_window(std::string_view window, std::string_view label, uint32_t salt = 0);

}  // namespace nv::kit::region

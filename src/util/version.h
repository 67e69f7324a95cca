/*
 * Defines the program's version string once for all includers.
 */
#pragma once

namespace nv {
inline constexpr const char* kVersion = "1.0.0-beta.16";
}

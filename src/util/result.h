#pragma once

#include <expected>
#include <string>

namespace nv {

// What can fail returns a value or a text meant for the user.
template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace nv

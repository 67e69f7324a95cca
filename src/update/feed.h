#pragma once

// The update feed and the receipt of a downloaded update, and their JSON
// forms. A record reads from an object (unknown keys skipped, a key twice
// refused) or from an array of its values in field order.

#include <map>
#include <string>
#include <string_view>

#include "util/result.h"

namespace nv::update {

// One signed archive.
struct Asset {
    std::string url;
    std::string sha256;
    std::string signature;  // Base64; absent reads as ""
    bool operator==(const Asset&) const = default;
};

// The feed document: the newest version and its archive per platform key.
struct Feed {
    std::string version;
    std::map<std::string, Asset> downloads;
};

// "receipt.json" of a version folder: the offer as it was verified.
struct Receipt {
    std::string version;
    Asset asset;
    bool operator==(const Receipt&) const = default;

    // One line of compact JSON, keys in field order, no final line break.
    std::string to_json() const;
};

Result<Feed> read_feed(std::string_view text);
Result<Receipt> read_receipt(std::string_view text);

}  // namespace nv::update

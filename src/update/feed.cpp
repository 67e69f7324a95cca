/*
 * Turns JSON text into feeds and receipts, and a receipt back into JSON, driven by small tables of
 * fields. Each row pairs a key with a function that checks and stores one value, and read_record
 * walks the table for both accepted shapes, object and array. read_feed and read_receipt hand
 * their record reader to read_document, which parses first and drops a half-filled record on
 * failure. Error texts travel up unchanged, so the innermost complaint is what the caller sees.
 */
#include "update/feed.h"

#include <fmt/format.h>

#include "util/json.h"

namespace nv::update {
namespace {

using json::Value;

// One field of a record: its key, whether it must be present, and how its
// value is taken.
template <class R>
struct Field {
    const char* key;
    bool required;
    // Writes straight into the record, so earlier fields are already set when a later one fails.
    Status (*take)(const Value&, R&);
};

Status text(const Value& v, std::string& out) {
    if (!v.is_string()) return fail(json::type_error(v, "a string"));
    out = v.get<std::string>();
    return {};
}

// N comes from the table, and a row's position is also its place in the array form, so reordering
// rows changes what an array means.
template <class R, std::size_t N>
Status read_record(const Value& v, R& out, const char* name, const Field<R> (&fields)[N]) {
    if (v.is_array()) {
        // With the two Feed rows, ["1.2.0"] is a version without downloads, [] fails on the
        // required first row, and three values are refused here.
        if (v.size() > N) return fail(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), name, N));
        for (std::size_t i = 0; i < N; ++i) {
            if (i >= v.size()) {
                if (fields[i].required)
                    return fail(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), name, N));
                continue;
            }
            if (auto s = fields[i].take(v[i], out); !s) return s;
        }
        return {};
    }
    if (!v.is_object()) return fail(json::type_error(v, fmt::format("struct {}", name)));
    for (const auto& f : fields) {
        auto it = v.find(f.key);
        // A missing optional key keeps the field's default, while a key holding null still reaches
        // take, where text refuses it.
        if (it == v.end()) {
            if (f.required) return fail(fmt::format("missing field `{}`", f.key));
            continue;
        }
        if (auto s = f.take(*it, out); !s) return s;
    }
    return {};
}

Status read_asset(const Value& v, Asset& a) {
    static const Field<Asset> fields[] = {
        {"url", true, [](const Value& x, Asset& r) { return text(x, r.url); }},
        {"sha256", true, [](const Value& x, Asset& r) { return text(x, r.sha256); }},
        {"signature", false, [](const Value& x, Asset& r) { return text(x, r.signature); }},
    };
    return read_record(v, a, "Asset", fields);
}

// One malformed asset fails the whole feed, even when it belongs to another platform.
Status read_downloads(const Value& v, Feed& feed) {
    if (!v.is_object()) return fail(json::type_error(v, "a map"));
    for (auto it = v.begin(); it != v.end(); ++it) {
        Asset a;
        if (auto s = read_asset(it.value(), a); !s) return s;
        feed.downloads[it.key()] = std::move(a);
    }
    return {};
}

template <class R>
Result<R> read_document(std::string_view text, Status (*read)(const Value&, R&)) {
    auto v = json::parse(text);
    if (!v) return fail(v.error());
    R out;
    if (auto s = read(*v, out); !s) return fail(s.error());
    return out;
}

}  // namespace

std::string Receipt::to_json() const {
    json::OrderedValue a;
    a["url"] = asset.url;
    a["sha256"] = asset.sha256;
    a["signature"] = asset.signature;
    json::OrderedValue r;
    r["version"] = version;
    r["asset"] = std::move(a);
    // The replace handler substitutes invalid UTF-8 in a string, where dump would throw by
    // default.
    return r.dump(-1, ' ', false, json::OrderedValue::error_handler_t::replace);
}

Result<Feed> read_feed(std::string_view text) {
    // The parameter named text hides the function of that name, hence update::text in the rows.
    return read_document<Feed>(text, [](const Value& v, Feed& f) {
        static const Field<Feed> fields[] = {
            {"version", true, [](const Value& x, Feed& r) { return update::text(x, r.version); }},
            {"downloads", false, [](const Value& x, Feed& r) { return read_downloads(x, r); }},
        };
        return read_record(v, f, "Feed", fields);
    });
}

Result<Receipt> read_receipt(std::string_view text) {
    return read_document<Receipt>(text, [](const Value& v, Receipt& rc) {
        static const Field<Receipt> fields[] = {
            {"version", true, [](const Value& x, Receipt& r) { return update::text(x, r.version); }},
            {"asset", true, [](const Value& x, Receipt& r) { return read_asset(x, r.asset); }},
        };
        return read_record(v, rc, "Receipt", fields);
    });
}

}  // namespace nv::update

// settings.json, session.json and recent.json as a user may have left them:
// the lenient reading, the salvage of what fits, and the record written
// back reading as the same record.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "config/recents.h"
#include "config/recovery.h"
#include "config/session.h"
#include "config/settings.h"
#include "fuzz_check.h"

using namespace nv;

namespace {

// NaN is not equal to itself, so a record holding one would fail the == check in check_record even
// if it had been read back correctly.
bool finite_floats(const Settings& s) {
    for (float f : {s.buffer_font_size, s.ui_font_size, s.terminal_font_size, s.line_height, s.cursor_width})
        if (!std::isfinite(f)) return false;
    return true;
}

// The zoom values are the floats checked here, for the same reason as in the settings overload.
bool finite_floats(const Session& s) {
    for (const auto& [file, zoom] : s.zooms)
        if (!std::isfinite(zoom)) return false;
    return true;
}

// What load_settings_from and load_session do with a document once read.
template <class Record>
void check_record(const json::Value& doc, recovery::Record which, const json::Value& defaults) {
    // A document that already reads as the record is used unchanged. Otherwise the base becomes
    // the defaults, and the salvage copies over what fits from doc.
    json::Value built = doc;
    if (!recovery::reads_as(which, doc)) {
        built = defaults;
        if (which == recovery::Record::settings) recovery::salvage_settings_fields(built, "", doc);
        else recovery::salvage_session_fields(built, "", doc);
        NV_FUZZ_CHECK(recovery::reads_as(which, built), "the salvaged document does not read as the record");
    }
    // Must agree with reads_as: whatever that accepted, directly or after the salvage, has to give
    // a record here.
    auto record = Record::from_json_value(built);
    NV_FUZZ_CHECK(record.has_value(), "reads_as and from_json_value disagree");

    // The record's own text reads back as the same record.
    const std::string text = record->serialize();
    // Goes through the same parser as the input, so the written text is held to the rules for a
    // file on disk.
    auto reread_doc = recovery::parse_config_json(text);
    NV_FUZZ_CHECK(reread_doc.has_value(), "the written record is not JSON: " + fuzz::excerpt(text));
    auto reread = Record::from_json_value(*reread_doc);
    NV_FUZZ_CHECK(reread.has_value(), "the written record does not read back: " + reread.error());
    // Only the equality check depends on finite floats; the text comparison below runs for every
    // record.
    if (finite_floats(*record))
        NV_FUZZ_CHECK(*reread == *record, "the record does not re-read identically: " + fuzz::excerpt(text));
    NV_FUZZ_CHECK(reread->serialize() == text, "writing the re-read record gives another text");
}

// Takes any text, JSON or not, as parse returns a Recents rather than an error. Text is compared
// after one write, not with the input, which may be laid out differently or hold entries that are
// dropped.
void check_recents(std::string_view text) {
    const Recents r = Recents::parse(text);
    std::vector<std::string> skipped;
    const std::string written = r.serialize(&skipped);
    const Recents again = Recents::parse(written);
    if (skipped.empty())
        NV_FUZZ_CHECK(again.projects == r.projects && again.files == r.files,
                      "recent.json does not re-read identically: " + fuzz::excerpt(written));
    // Holds even when entries were skipped: whatever the first write left out, a second write must
    // change nothing more.
    NV_FUZZ_CHECK(again.serialize() == written, "recent.json is not stable after one write");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    // Built on the first input and reused for the rest. The salvage works on copies, so one input
    // cannot alter the defaults seen by the next.
    static const json::Value settings_defaults = Settings{}.serialize_to_value();
    static const json::Value session_defaults = Session{}.serialize_to_value();

    if (auto doc = recovery::parse_config_json(bytes)) {
        // The same document is tried as both records, so settings text also exercises the session
        // salvage, and the reverse.
        check_record<Settings>(*doc, recovery::Record::settings, settings_defaults);
        check_record<Session>(*doc, recovery::Record::session, session_defaults);
        // A salvage at a nested place keeps the whole document readable.
        json::Value built = settings_defaults;
        // Starts from the defaults again and aims the whole document at one inner object, where
        // its fields need not belong.
        recovery::salvage_settings_fields(built, "/default_language_settings", *doc);
        NV_FUZZ_CHECK(recovery::reads_as(recovery::Record::settings, built), "nested salvage broke the settings");
    } else {
        NV_FUZZ_CHECK(!doc.error().empty(), "a reading error without a text");
    }
    // Outside the branch above because it takes the raw bytes, so input that is not JSON reaches
    // it too.
    check_recents(bytes);
    return 0;
}

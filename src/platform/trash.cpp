/*
 * Hands a path to GIO's trash call and turns a failure into an error text, with smart pointers
 * releasing the GIO objects on both ways out.
 */
#include "platform/trash.h"

#include <gio/gio.h>

#include <memory>

namespace nv::platform {

namespace {

struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

}  // namespace

Status move_to_trash(const std::string& path) {
    std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
    // Must start as null: GLib sets it only on failure, and it is then owned and freed here.
    GError* raw = nullptr;
    if (g_file_trash(file.get(), nullptr, &raw)) return {};
    std::unique_ptr<GError, GErrorFree> error(raw);
    return fail(error && error->message ? error->message : "the trash refused the entry");
}

}  // namespace nv::platform

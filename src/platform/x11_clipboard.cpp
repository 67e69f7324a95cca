/*
 * Fetches a picture from whichever program owns the clipboard, by two conversions over a private
 * connection. read_picture opens the display and a Requestor window, has convert fetch the list of
 * offered types, lets pick_type choose one, and calls convert again for the data. convert waits
 * through next_event and reads through take_property, whose deletion of the property also drives
 * chunked transfers. Both conversions share one deadline and one property name, so they must run
 * one after the other.
 */
#include "platform/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace nv::x11_clipboard {

namespace {

using Clock = std::chrono::steady_clock;

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// A hidden window that receives the selection's answers; never mapped.
class Requestor {
public:
    // An InputOnly window has no pixels and is enough to own properties. PropertyChangeMask is
    // essential: without it no PropertyNotify arrives and a chunked transfer would wait until the
    // deadline.
    explicit Requestor(Display* d) : d_(d) {
        XSetWindowAttributes attrs{};
        attrs.event_mask = PropertyChangeMask;
        window_ = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                CopyFromParent, CWEventMask, &attrs);
    }
    ~Requestor() { XDestroyWindow(d_, window_); }
    Requestor(const Requestor&) = delete;
    Requestor& operator=(const Requestor&) = delete;
    Window window() const { return window_; }

private:
    Display* d_;
    Window window_;
};

struct XFree_ {
    void operator()(unsigned char* p) const { if (p) XFree(p); }
};

// Waits for the next event of `window` matching `want`, until the deadline.
bool next_event(Display* d, Clock::time_point deadline, XEvent& out, bool (*want)(const XEvent&, Window),
                Window window) {
    // Events already queued are drained before sleeping, because poll sees only the socket and not
    // what Xlib has read from it. Events that do not match are discarded. The remaining time is
    // worked out anew on each round: with a 2000 ms limit and 1500 ms gone, poll waits 500 ms at
    // most.
    for (;;) {
        while (XPending(d) > 0) {
            XNextEvent(d, &out);
            if (want(out, window)) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0) return false;
    }
}

bool is_selection_notify(const XEvent& e, Window w) {
    return e.type == SelectionNotify && e.xselection.requestor == w;
}
bool is_new_value(const XEvent& e, Window w) {
    return e.type == PropertyNotify && e.xproperty.window == w && e.xproperty.state == PropertyNewValue;
}

struct Property {
    Atom type = None;
    int format = 0;
    std::vector<std::uint8_t> bytes;
};

// Reads and deletes a whole property of the window.
Result<Property> take_property(Display* d, Window w, Atom prop, std::size_t max_bytes) {
    Property out;
    long offset = 0;  // in 32-bit units
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* raw = nullptr;
        if (XGetWindowProperty(d, w, prop, offset, 1 << 20, False, AnyPropertyType, &type, &format, &items, &after,
                               &raw) != Success)
            return fail("The clipboard's answer could not be read.");
        std::unique_ptr<unsigned char, XFree_> data(raw);
        out.type = type;
        out.format = format;
        // Format 32 items are longs in the client's memory.
        const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
        const std::size_t n = items * unit;
        // Counting the bytes still on the server refuses an oversized property on the first read,
        // before anything is copied.
        if (out.bytes.size() + n + after > max_bytes) return fail("The clipboard's picture is too large.");
        if (raw) out.bytes.insert(out.bytes.end(), raw, raw + n);
        if (after == 0) break;
        // For format 32 the item count is already the number of units; n would mislead there,
        // since a long may take 8 bytes in memory. For the smaller formats n is in bytes, four to
        // a unit.
        offset += static_cast<long>(format == 32 ? items : n / 4);
    }
    // Deleted only after the last part is read. In a chunked transfer this deletion tells the
    // owner to write the next chunk.
    XDeleteProperty(d, w, prop);
    return out;
}

// Asks the owner to convert the selection to `target`; the answer's
// property, read whole (INCR transfers collected chunk by chunk).
Result<Property> convert(Display* d, Window w, Atom selection, Atom target, Clock::time_point deadline,
                         std::size_t max_bytes) {
    const Atom prop = XInternAtom(d, "NV_CLIPBOARD", False);
    const Atom incr = XInternAtom(d, "INCR", False);
    XConvertSelection(d, selection, target, prop, w, CurrentTime);
    XFlush(d);
    XEvent e;
    // The owner writes the property before it sends this answer, so the PropertyNotify of that
    // write is dropped during this wait and cannot be mistaken for the first chunk below.
    if (!next_event(d, deadline, e, is_selection_notify, w)) return fail("The clipboard did not answer in time.");
    if (e.xselection.property == None) return fail("The clipboard holds no such content.");
    auto first = take_property(d, w, prop, max_bytes);
    if (!first || first->type != incr) return first;
    // INCR: deleting the property (done above) asks for the first chunk; a
    // chunk of zero bytes ends the transfer.
    XFlush(d);
    Property whole;
    for (;;) {
        if (!next_event(d, deadline, e, is_new_value, w)) return fail("The clipboard did not answer in time.");
        if (e.xproperty.atom != prop) continue;
        // Each chunk may use only what is left of the limit: with 60 MiB collected out of 64, the
        // next may hold 4 MiB. The min keeps the unsigned subtraction from wrapping.
        auto chunk = take_property(d, w, prop, max_bytes - std::min(max_bytes, whole.bytes.size()));
        if (!chunk) return chunk;
        XFlush(d);
        if (chunk->bytes.empty()) break;
        whole.type = chunk->type;
        whole.format = chunk->format;
        whole.bytes.insert(whole.bytes.end(), chunk->bytes.begin(), chunk->bytes.end());
        if (whole.bytes.size() > max_bytes) return fail("The clipboard's picture is too large.");
    }
    return whole;
}

// The outer loop runs over kPictureTypes, so the program's preference decides and not the owner's
// order: an offer of image/jpeg, then image/png gives image/png.
std::optional<std::string> pick_type(Display* d, const Property& targets) {
    if (targets.format != 32) return std::nullopt;
    const std::size_t count = targets.bytes.size() / sizeof(long);
    std::vector<Atom> offered(count);
    for (std::size_t i = 0; i < count; ++i) {
        long v = 0;
        // Copied bytewise because the byte buffer holds longs that cannot be read through a plain
        // cast. With 8-byte longs, 40 bytes give 5 atoms.
        std::copy_n(targets.bytes.data() + i * sizeof(long), sizeof(long), reinterpret_cast<std::uint8_t*>(&v));
        offered[i] = static_cast<Atom>(v);
    }
    for (const char* name : kPictureTypes) {
        // A name that was never interned gives None, and then no owner can have offered it.
        const Atom a = XInternAtom(d, name, True);
        if (a != None && std::find(offered.begin(), offered.end(), a) != offered.end()) return std::string(name);
    }
    return std::nullopt;
}

}  // namespace

Result<Picture> read_picture(std::chrono::milliseconds deadline_in, std::size_t max_bytes) {
    // A fixed point in time rather than a duration, so a slow type list leaves less time for the
    // picture.
    const auto deadline = Clock::now() + deadline_in;
    DisplayHandle display(XOpenDisplay(nullptr));
    if (!display) return fail("No X display to read the clipboard from.");
    Display* d = display.get();
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    if (XGetSelectionOwner(d, clipboard) == None) return fail("The clipboard is empty.");
    // Declared after the display handle, so the window is destroyed before its connection closes.
    Requestor requestor(d);
    auto targets = convert(d, requestor.window(), clipboard, XInternAtom(d, "TARGETS", False), deadline, 1 << 20);
    if (!targets) return std::unexpected(targets.error());
    const std::optional<std::string> type = pick_type(d, *targets);
    if (!type) return fail("The clipboard holds no picture.");
    auto data = convert(d, requestor.window(), clipboard, XInternAtom(d, type->c_str(), False), deadline, max_bytes);
    if (!data) return std::unexpected(data.error());
    if (data->bytes.empty()) return fail("The clipboard's picture is empty.");
    return Picture{*type, std::move(data->bytes)};
}

}  // namespace nv::x11_clipboard

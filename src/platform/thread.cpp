/*
 * Starts detached pthreads with a given stack size and names them from inside. The name and body
 * travel in one heap object whose ownership passes from the starter to the new thread.
 */
#include "platform/thread.h"

#include <memory>

#include <pthread.h>

#include "platform/crash.h"
#include "platform/process.h"

namespace nv::platform {

// The system name is cut to 15 bytes because Linux rejects longer ones; the full name is
// registered.
void set_thread_name(const std::string& name) {
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
    register_thread_name(name);  // crash reports read the name from here
}

namespace {

struct Start {
    std::string name;
    std::move_only_function<void()> body;
};

// Takes ownership of the argument, so it is freed when the body returns.
void* run(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    set_thread_name(start->name);
    start->body();
    return nullptr;
}

}  // namespace

Status spawn_detached_thread(const std::string& name, std::size_t stack_size,
                             std::move_only_function<void()> body) {
    auto start = std::make_unique<Start>(Start{name, std::move(body)});
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    ::pthread_attr_setstacksize(&attr, stack_size);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = ::pthread_create(&thread, &attr, &run, start.get());
    ::pthread_attr_destroy(&attr);
    if (rc != 0) return fail(os_error_text(rc));
    // The thread owns the object now and may already have freed it, so it is let go without being
    // touched. On failure above, it is still freed here.
    start.release();
    return {};
}

}  // namespace nv::platform

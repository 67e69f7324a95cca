#include "platform/crash.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <typeinfo>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace nv::platform {

namespace {

thread_local char t_name[64] = {0};
char g_main_kernel_name[17] = {0};  // inherited by threads nobody named

std::atomic<const std::string*> g_header{nullptr};
std::atomic<const std::string*> g_dir{nullptr};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_reporting{false};

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kAltStackSize = 64 * 1024;

// Async-signal-safe helpers.
size_t cstrlen(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

void put(int fd, const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        s += w;
        n -= static_cast<size_t>(w);
    }
}
void put(int fd, const char* s) { put(fd, s, cstrlen(s)); }

// Decimal digits of v into buf (no terminator); returns the count.
size_t format_u64(uint64_t v, char* buf) {
    char tmp[24];
    size_t n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    for (size_t i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    return n;
}

void put_u64(int fd, uint64_t v) {
    char buf[24];
    put(fd, buf, format_u64(v, buf));
}

// Appends `s` to buf at *pos within cap, keeping a terminator.
void append(char* buf, size_t cap, size_t* pos, const char* s, size_t n) {
    for (size_t i = 0; i < n && *pos + 1 < cap; ++i) buf[(*pos)++] = s[i];
    buf[*pos] = 0;
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV (invalid memory access)";
        case SIGABRT: return "SIGABRT (abort)";
        case SIGBUS: return "SIGBUS (bus error)";
        case SIGFPE: return "SIGFPE (arithmetic error)";
        case SIGILL: return "SIGILL (illegal instruction)";
        default: return "unknown signal";
    }
}

const char* header_text() {
    const std::string* h = g_header.load(std::memory_order_acquire);
    return h ? h->c_str() : "Norvalen";
}

// Writes header, time and thread lines, the description, then the
// backtrace, into a fresh report file. Async-signal-safe except that the
// first backtrace() call may load libgcc (done once at install).
void write_report_fd(const char* desc1, const char* desc2, const char* desc3) {
    const std::string* dir = g_dir.load(std::memory_order_acquire);
    if (!dir) return;
    int64_t secs = unix_seconds_now();
    char path[4096];
    int fd = create_report_file(dir->c_str(), secs, path, sizeof path);
    if (fd < 0) return;
    put(fd, header_text());
    put(fd, "\nTime: ");
    put_u64(fd, static_cast<uint64_t>(secs));
    put(fd, " (Unix)\nThread: ");
    put(fd, current_thread_name());
    put(fd, "\n\n");
    put(fd, desc1);
    if (desc2) put(fd, desc2);
    if (desc3) put(fd, desc3);
    put(fd, "\n\nBacktrace:\n");
    void* frames[128];
    int n = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, n, fd);
    put(fd, "\n");
    ::close(fd);
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    if (!g_reporting.exchange(true)) {
        char addr[40] = " at address 0x";
        if (info && (sig == SIGSEGV || sig == SIGBUS)) {
            auto v = reinterpret_cast<uintptr_t>(info->si_addr);
            size_t pos = cstrlen(addr);
            char hex[20];
            size_t k = 0;
            do {
                hex[k++] = "0123456789abcdef"[v & 15];
                v >>= 4;
            } while (v);
            while (k) addr[pos++] = hex[--k];
            addr[pos] = 0;
        } else {
            addr[0] = 0;
        }
        write_report_fd("fatal signal ", signal_name(sig), addr);
    }
    // Die the way the signal would have killed the process.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void on_terminate() {
    std::string desc = "terminate called without an active exception";
    if (auto ep = std::current_exception()) {
        const std::type_info* ti = abi::__cxa_current_exception_type();
        int status = 0;
        char* dem = ti ? abi::__cxa_demangle(ti->name(), nullptr, nullptr, &status) : nullptr;
        std::string type = dem ? dem : (ti ? ti->name() : "unknown type");
        std::free(dem);
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            desc = "terminate called after throwing an instance of '" + type + "'\n  what():  " + e.what();
        } catch (...) {
            desc = "terminate called after throwing an instance of '" + type + "'";
        }
    }
    write_crash_report(desc);
    // The report is written: abort without a second one from SIGABRT.
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
}

// An alternate signal stack for the calling thread, so a stack overflow
// there can still be reported; released when the thread ends.
struct AltStack {
    void* mem = nullptr;
    AltStack() {
        mem = std::malloc(kAltStackSize);
        if (!mem) return;
        stack_t ss{};
        ss.ss_sp = mem;
        ss.ss_size = kAltStackSize;
        if (::sigaltstack(&ss, nullptr) != 0) {
            std::free(mem);
            mem = nullptr;
        }
    }
    ~AltStack() {
        if (!mem) return;
        stack_t ss{};
        ss.ss_flags = SS_DISABLE;
        ::sigaltstack(&ss, nullptr);
        std::free(mem);
    }
};

void ensure_alt_stack() { thread_local AltStack stack; }

}  // namespace

void register_thread_name(std::string_view name) {
    ensure_alt_stack();
    size_t n = std::min(name.size(), sizeof t_name - 1);
    std::memcpy(t_name, name.data(), n);
    t_name[n] = 0;
}

const char* current_thread_name() {
    if (t_name[0]) return t_name;
    if (::syscall(SYS_gettid) == ::getpid()) return "main";
    // A thread named through the system call alone: its kernel name (the
    // main thread's kernel name is the program's, so it is not asked).
    if (::prctl(PR_GET_NAME, t_name, 0, 0, 0) == 0 && t_name[0] &&
        std::strncmp(t_name, g_main_kernel_name, 16) != 0)
        return t_name;
    t_name[0] = 0;
    return "unnamed";
}

void set_crash_header(std::string header) {
    // Never freed: a handler on another thread may be reading the old text.
    g_header.store(new std::string(std::move(header)), std::memory_order_release);
}

int64_t unix_seconds_now() {
    struct timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec < 0 ? 0 : static_cast<int64_t>(ts.tv_sec);
}

int create_report_file(const char* dir, int64_t secs, char* path, size_t cap) {
    // mkdir -p by hand: platform::create_dirs allocates, and this runs in a
    // signal handler.
    {
        size_t pos = 0;
        path[0] = 0;
        append(path, cap, &pos, dir, cstrlen(dir));
        for (size_t i = 1; i <= pos; ++i) {
            if (path[i] == '/' || path[i] == 0) {
                char saved = path[i];
                path[i] = 0;
                ::mkdir(path, 0700);
                path[i] = saved;
            }
        }
    }
    char num[24];
    size_t nlen = format_u64(static_cast<uint64_t>(secs), num);
    for (unsigned attempt = 1; attempt < 1000; ++attempt) {
        size_t pos = 0;
        path[0] = 0;
        append(path, cap, &pos, dir, cstrlen(dir));
        append(path, cap, &pos, "/crash-", 7);
        append(path, cap, &pos, num, nlen);
        if (attempt > 1) {
            char a[24];
            append(path, cap, &pos, "-", 1);
            append(path, cap, &pos, a, format_u64(attempt, a));
        }
        append(path, cap, &pos, ".txt", 4);
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

void write_crash_report(std::string_view description) {
    std::string d(description);
    write_report_fd(d.c_str(), nullptr, nullptr);
}

void install_crash_handlers(std::string reports_dir) {
    if (g_installed.exchange(true)) return;
    g_dir.store(new std::string(std::move(reports_dir)), std::memory_order_release);
    ::prctl(PR_GET_NAME, g_main_kernel_name, 0, 0, 0);
    // Make the signal-time backtrace() need no loading.
    void* warm[2];
    ::backtrace(warm, 2);

    // Named threads get theirs when they register their name.
    ensure_alt_stack();

    struct sigaction sa{};
    sa.sa_sigaction = &on_fatal_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
    std::set_terminate(&on_terminate);
}

}  // namespace nv::platform

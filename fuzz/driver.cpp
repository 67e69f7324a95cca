// A small mutation fuzzer that links with any target defining
// LLVMFuzzerTestOneInput, for compilers where libFuzzer is not available.
// Built with -fsanitize=fuzzer instead, the same target runs under libFuzzer
// and this file is left out.
//
//   <target> [-runs=N] [-max_total_time=S] [-seed=N] [-max_len=N] [-timeout=S]
//            [-rss_limit_mb=N] [-dict=FILE] [-artifact_prefix=PREFIX] [file-or-folder ...]
//
// The flags are libFuzzer's, so that either engine runs the same command.
// Every file given (folders: every file in them, in name order) is run once
// as a seed. Then, unless -runs=0, mutated inputs are run until -runs
// inputs or -max_total_time seconds have passed. The mutations are byte flips, random and
// "interesting" bytes, inserts, deletes, duplicated stretches, splices of two
// seeds and dictionary tokens, all drawn from -seed, so a run repeats
// exactly. An input that crashes, breaks an invariant, runs past -timeout
// seconds or takes the process past -rss_limit_mb is written to
// "<PREFIX>crash-<hash>" and its path printed.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

// UndefinedBehaviorSanitizer ends the process without calling the death
// callback; aborting instead lets the SIGABRT handler keep the input.
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:print_stacktrace=1"; }

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;
using Clock = std::chrono::steady_clock;

struct Options {
    std::vector<std::string> inputs;
    std::vector<std::string> dicts;
    std::uint64_t runs = UINT64_MAX;
    double seconds = 0;  // 0: no time limit
    std::uint64_t seed = 1;
    std::size_t max_len = 0;  // 0: from the seeds
    double timeout = 20;
    std::size_t rss_limit_mb = 2048;
    std::string artifact_prefix = "./";
};

// The input being run, kept where the crash paths can reach it without
// allocating.
const char* g_current = nullptr;
std::size_t g_current_size = 0;
std::string g_artifact_prefix = "./";
std::atomic<bool> g_reported{false};
std::atomic<std::int64_t> g_input_started_ns{0};

std::uint64_t fnv1a(const char* p, std::size_t n) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
    return h;
}

// Writes the current input to "<prefix>crash-<hash>" and prints the
// path. Only async-signal-safe calls: it runs from signal handlers.
void write_current_input(const char* why) {
    if (g_reported.exchange(true)) return;
    char path[4096];
    const std::uint64_t h = g_current ? fnv1a(g_current, g_current_size) : 0;
    std::snprintf(path, sizeof path, "%scrash-%016llx", g_artifact_prefix.c_str(), static_cast<unsigned long long>(h));
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    char line[4300];
    if (fd >= 0) {
        std::size_t done = 0;
        while (g_current && done < g_current_size) {
            ssize_t w = ::write(fd, g_current + done, g_current_size - done);
            if (w <= 0) break;
            done += static_cast<std::size_t>(w);
        }
        ::close(fd);
        std::snprintf(line, sizeof line, "\n==fuzz== %s: input of %zu bytes written to %s\n", why, g_current_size, path);
    } else {
        std::snprintf(line, sizeof line, "\n==fuzz== %s: could not write the input to %s\n", why, path);
    }
    ssize_t ignored = ::write(2, line, std::strlen(line));
    (void)ignored;
}

void on_sanitizer_death() { write_current_input("sanitizer error"); }

void on_fatal_signal(int sig) {
    write_current_input(sig == SIGABRT ? "abort" : "fatal signal");
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void on_terminate() {
    write_current_input("uncaught exception");
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void install_crash_handlers() {
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(on_sanitizer_death);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, on_fatal_signal);
    std::set_terminate(on_terminate);
}

// Resident memory of the process in MiB, from /proc.
std::size_t resident_mb() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long size = 0, resident = 0;
    const int n = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return n == 2 ? resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) >> 20 : 0;
}

// Ends the run when one input takes longer than the timeout or the process
// grows past the memory limit (0 turns either check off).
void start_watchdog(double timeout, std::size_t rss_limit_mb) {
    if (timeout <= 0 && rss_limit_mb == 0) return;
    std::thread([timeout, rss_limit_mb] {
        const auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(timeout));
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (rss_limit_mb && resident_mb() > rss_limit_mb) {
                write_current_input("out of memory");
                std::_Exit(71);
            }
            const std::int64_t started = g_input_started_ns.load();
            if (timeout <= 0 || started == 0) continue;
            const std::int64_t now = Clock::now().time_since_epoch().count();
            if (now - started > limit.count()) {
                write_current_input("timeout");
                std::_Exit(70);
            }
        }
    }).detach();
}

void run_one(const Bytes& input) {
    g_current = input.data();
    g_current_size = input.size();
    g_input_started_ns.store(Clock::now().time_since_epoch().count());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    g_input_started_ns.store(0);
}

bool read_file(const fs::path& p, Bytes& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

std::vector<Bytes> load_inputs(const std::vector<std::string>& names) {
    std::vector<Bytes> out;
    for (const std::string& name : names) {
        std::error_code ec;
        std::vector<fs::path> files;
        if (fs::is_directory(name, ec)) {
            for (const auto& e : fs::recursive_directory_iterator(name, ec))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(name);
        }
        for (const auto& f : files) {
            Bytes b;
            if (read_file(f, b)) out.push_back(std::move(b));
            else std::fprintf(stderr, "==fuzz== cannot read %s\n", f.c_str());
        }
    }
    return out;
}

// A dictionary file holds one token per line, as a C-style quoted string
// ("\x00", "\n", "\"" escapes) or as the line's bytes; '#' lines are comments.
std::vector<Bytes> load_dictionary(const std::string& path) {
    std::vector<Bytes> out;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto open = line.find('"');
        const auto close = line.rfind('"');
        if (open == std::string::npos || close == open) {
            out.push_back(line);
            continue;
        }
        Bytes tok;
        for (std::size_t i = open + 1; i < close; ++i) {
            char c = line[i];
            if (c != '\\' || i + 1 >= close) {
                tok += c;
                continue;
            }
            char n = line[++i];
            if (n == 'n') tok += '\n';
            else if (n == 'r') tok += '\r';
            else if (n == 't') tok += '\t';
            else if (n == 'x' && i + 2 < close) {
                tok += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else tok += n;
        }
        out.push_back(tok);
    }
    return out;
}

// Tokens every target's inputs are made of: JSON, Racket source, line
// breaks and the Racket processes' chunk frames.
const std::vector<Bytes>& builtin_dictionary() {
    static const std::vector<Bytes> tokens = {
        "{\"", "\"]", "\":", "\",\"", "[", "]", "{", "}", "null", "true", "false", "-0", "1e309", "\\u0000",
        "\\ud800", "\\\"", "#lang", "#lang racket\n", "#|", "|#", "#;", ";", "#\\", "#rx\"", "#px\"", "#\"",
        "#<<", "'(", "`(", ",@", "#(", "#hash(", "\r\n", "\n", "\r", "\t", " ", "\xEF\xBB\xBF", "\xC3\xA9",
        "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xFF", "**/", "/**", "!", "\\", "[a-z]", "[!", "?",
        "{\"chunk\":\"", "\",\"last\":false}", "\",\"last\":true}", "{\"ev\":\"", "\"frame_prefix\":",
        "\"frames\":[", "\"viz-step\"", "\"viz-start\"", "\"value\"", "\"segments\":[{\"text\":\"",
        "eyJldiI6InZhbHVlIn0=", ";; The first three lines of this file were inserted by DrRacket.",
        "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")((modname ", "#cs", "#ci",
    };
    return tokens;
}

class Mutator {
public:
    Mutator(std::uint64_t seed, std::vector<Bytes> dict, std::size_t max_len)
        : rng_(seed), dict_(std::move(dict)), max_len_(max_len) {}

    Bytes mutate(const std::vector<Bytes>& pool) {
        Bytes b = pool.empty() ? Bytes{} : pool[below(pool.size())];
        const std::size_t rounds = 1 + below(below(8) + 1);
        for (std::size_t r = 0; r < rounds; ++r) step(b, pool);
        if (b.size() > max_len_) b.resize(max_len_);
        return b;
    }

private:
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }

    char interesting_byte() {
        static constexpr char bytes[] = {'\0', '\n', '\r', ' ', '"', '\\', '(', ')', '[', ']', '{', '}', '#',
                                         '|', ';', ',', ':', '/', '*', '0', '9', '-', '.', 'e', 'x', '\x7f',
                                         '\x80', '\xbf', '\xc0', '\xe0', '\xef', '\xf0', '\xf4', '\xff'};
        return bytes[below(sizeof bytes)];
    }

    const Bytes& token() {
        const auto& builtin = builtin_dictionary();
        std::size_t i = below(builtin.size() + dict_.size());
        return i < builtin.size() ? builtin[i] : dict_[i - builtin.size()];
    }

    void step(Bytes& b, const std::vector<Bytes>& pool) {
        const std::size_t n = b.size();
        switch (below(10)) {
            case 0:  // flip a bit
                if (n) b[below(n)] ^= static_cast<char>(1u << below(8));
                break;
            case 1:  // replace a byte
                if (n) b[below(n)] = below(2) ? interesting_byte() : static_cast<char>(below(256));
                break;
            case 2:  // insert bytes
                b.insert(below(n + 1), std::string(1 + below(4), below(2) ? interesting_byte() : char(below(256))));
                break;
            case 3: {  // delete a stretch
                if (!n) break;
                std::size_t at = below(n);
                b.erase(at, 1 + below(std::min<std::size_t>(n - at, 64)));
                break;
            }
            case 4: {  // duplicate a stretch somewhere else
                if (!n) break;
                std::size_t at = below(n);
                Bytes piece = b.substr(at, 1 + below(std::min<std::size_t>(n - at, 128)));
                b.insert(below(n + 1), piece);
                break;
            }
            case 5: {  // splice: a prefix of this input and a suffix of another
                if (pool.empty()) break;
                const Bytes& other = pool[below(pool.size())];
                b = b.substr(0, below(n + 1)) + other.substr(below(other.size() + 1));
                break;
            }
            case 6: {  // insert another seed's stretch
                if (pool.empty()) break;
                const Bytes& other = pool[below(pool.size())];
                if (other.empty()) break;
                std::size_t at = below(other.size());
                b.insert(below(n + 1), other.substr(at, 1 + below(std::min<std::size_t>(other.size() - at, 256))));
                break;
            }
            case 7:
            case 8:  // dictionary token, inserted or overwriting
                if (below(2) || !n) {
                    b.insert(below(n + 1), token());
                } else {
                    const Bytes& t = token();
                    std::size_t at = below(n);
                    b.replace(at, std::min(t.size(), n - at), t);
                }
                break;
            case 9:  // truncate
                if (n) b.resize(below(n));
                break;
        }
    }

    std::mt19937_64 rng_;
    std::vector<Bytes> dict_;
    std::size_t max_len_;
};

bool take_value(std::string_view arg, std::string_view name, std::string& value) {
    if (!arg.starts_with(name) || arg.size() <= name.size() || arg[name.size()] != '=') return false;
    value = std::string(arg.substr(name.size() + 1));
    return true;
}

void usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [-runs=N] [-max_total_time=S] [-seed=N] [-max_len=N] [-timeout=S]\n"
                 "          [-rss_limit_mb=N] [-dict=FILE] [-artifact_prefix=PREFIX] [file-or-folder ...]\n",
                 self);
}

bool parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        std::string v;
        try {
            if (take_value(a, "-runs", v)) o.runs = std::stoull(v);
            else if (take_value(a, "-max_total_time", v)) o.seconds = std::stod(v);
            else if (take_value(a, "-seed", v)) o.seed = std::stoull(v);
            else if (take_value(a, "-max_len", v)) o.max_len = std::stoull(v);
            else if (take_value(a, "-timeout", v)) o.timeout = std::stod(v);
            else if (take_value(a, "-rss_limit_mb", v)) o.rss_limit_mb = std::stoull(v);
            else if (take_value(a, "-dict", v)) o.dicts.push_back(v);
            else if (take_value(a, "-artifact_prefix", v)) o.artifact_prefix = v;
            else if (a.starts_with("-")) return false;
            else o.inputs.emplace_back(a);
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_options(argc, argv, o)) {
        usage(argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    g_artifact_prefix = o.artifact_prefix;
    install_crash_handlers();
    start_watchdog(o.timeout, o.rss_limit_mb);

    std::vector<Bytes> pool = load_inputs(o.inputs);
    std::vector<Bytes> dict;
    for (const auto& d : o.dicts) {
        auto more = load_dictionary(d);
        dict.insert(dict.end(), more.begin(), more.end());
    }

    const auto started = Clock::now();
    std::uint64_t executions = 0;
    std::size_t largest = 0;
    for (const Bytes& seed : pool) {
        run_one(seed);
        ++executions;
        largest = std::max(largest, seed.size());
    }
    const std::uint64_t seeds = executions;

    const std::size_t max_len = o.max_len ? o.max_len : std::max<std::size_t>(4096, largest + largest / 4);
    Mutator mutator(o.seed, std::move(dict), max_len);
    if (pool.empty()) pool.emplace_back();
    const auto deadline = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    std::uint64_t mutated = 0;
    while (mutated < o.runs) {
        if (o.seconds > 0 && (mutated & 63) == 0 && Clock::now() >= deadline) break;
        Bytes input = mutator.mutate(pool);
        run_one(input);
        ++mutated;
        ++executions;
        // A few mutants join the pool so that mutations stack up; the seeds
        // stay, and the pool stays small.
        if ((mutated & 1023) == 0) {
            if (pool.size() < seeds + 256) pool.push_back(std::move(input));
            else pool[seeds + (mutated >> 10) % 256] = std::move(input);
        }
    }
    const double secs = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("==fuzz== %s: %llu executions (%llu seeds) in %.1f s, %.0f/s, no crash\n",
                fs::path(argv[0]).filename().c_str(), static_cast<unsigned long long>(executions),
                static_cast<unsigned long long>(seeds), secs, secs > 0 ? executions / secs : 0.0);
    return 0;
}

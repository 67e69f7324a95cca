/*
 * Checks path joining and the file readers against what a path can turn out to be: a regular file,
 * link, folder, FIFO, socket or device. The readers must return either the whole content or an
 * error, never a part of it, and must not wait on something that has no data. Reads that could
 * hang run on a second thread with a time limit. The fixture supplies the folder and keeps a
 * listening socket open for as long as a test needs it.
 */
#include "platform/fs.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "platform/fd.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// An empty base adds no separator and a trailing slash is not doubled, but an empty name still
// gets one: "a" and "" give "a/".
TEST(PathJoin, OneSeparatorBetweenBaseAndName) {
    struct Case {
        const char* base;
        const char* name;
        const char* joined;
    } cases[] = {
        {"", "x", "x"},
        {"a", "x", "a/x"},
        {"a/", "x", "a/x"},
        {".", "a", "./a"},
        {"/", "x", "/x"},
        {"/x/", "a", "/x/a"},
        {"a", "b/c", "a/b/c"},
        // A name never replaces the base.
        {"a", "/x", "a//x"},
        {"a", "", "a/"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::join(c.base, c.name), c.joined) << c.base << " + " << c.name;
}

class ReadFile : public ::testing::Test {
protected:
    ReadFile() {
        char tmpl[] = "/tmp/nv-read-file-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    ~ReadFile() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string file(const std::string& name) const { return dir + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }
    // A listening Unix socket bound at the path; closed with the fixture.
    std::string socket_at(const std::string& name) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = file(name);
        // The address was zeroed and at most size - 1 bytes are copied, so the path stays
        // null-terminated even when it is cut.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        EXPECT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(socket.get(), 1), 0);
        return path;
    }

    std::string dir;
    platform::Fd socket;
};

TEST_F(ReadFile, FifoFailsAtOnceInsteadOfWaitingForAWriter) {
    const std::string fifo = file("f.rkt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The plus sign turns the lambda into a plain function pointer, so both list entries have one
    // type. The lambda also supplies the cap, which the async call does not pass.
    for (auto read : {platform::read_file, +[](const std::string& p) { return platform::read_regular_file(p, 1024); }}) {
        auto pending = std::async(std::launch::async, read, fifo);
        // Leaving the test with a reader still stuck would hang, because the destructor of a
        // future from std::async waits for its thread.
        if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // A writer lets the stuck open() return, so the test can end.
            platform::Fd writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            FAIL() << "reading a FIFO waited for a writer";
        }
        auto r = pending.get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "Not a regular file");
    }
}

TEST_F(ReadFile, OnlyRegularFilesAreRead) {
    const std::string text = write("a.rkt", "#lang racket\n");
    const std::string link = file("link.rkt");
    fs::create_symlink(text, link);
    const std::string sock = socket_at("s.sock");
    fs::create_directory(file("sub"));
    // The two readers differ on the link: read_file follows it and read_regular_file refuses it. A
    // folder gives the system's own EISDIR text, not the message used for sockets and devices.
    struct Case {
        std::string path;
        const char* read_file;          // the text, or the error message
        const char* read_regular_file;  // the same, with a 4 KiB cap
    } cases[] = {
        {text, "#lang racket\n", "#lang racket\n"},
        {link, "#lang racket\n", "Not a regular file"},
        {sock, "Not a regular file", "Not a regular file"},
        {"/dev/zero", "Not a regular file", "Not a regular file"},
        {"/dev/null", "Not a regular file", "Not a regular file"},
        {file("sub"), std::strerror(EISDIR), std::strerror(EISDIR)},
        {file("missing"), std::strerror(ENOENT), std::strerror(ENOENT)},
    };
    auto shown = [](const IoResult<std::string>& r) { return r ? *r : r.error().message; };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(platform::read_file(c.path)), c.read_file) << c.path;
        EXPECT_EQ(shown(platform::read_regular_file(c.path, 4096)), c.read_regular_file) << c.path;
    }
    EXPECT_TRUE(platform::read_file(file("missing")).error().not_found());
}

TEST_F(ReadFile, SizeCapCountsEveryByte) {
    const std::string path = write("big", std::string(100, 'x'));
    // The cap is inclusive: 100 bytes pass with a cap of 100 and fail with 99, and an empty file
    // passes even with 0.
    EXPECT_EQ(platform::read_regular_file(path, 100).value(), std::string(100, 'x'));
    auto over = platform::read_regular_file(path, 99);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, EFBIG);
    const std::string empty = write("empty", "");
    EXPECT_EQ(platform::read_regular_file(empty, 0).value(), "");
    // Larger than one read.
    const std::string large(200000, 'y');
    EXPECT_EQ(platform::read_file(write("large", large)).value(), large);
}

TEST_F(ReadFile, ConfigurationFilesAreCappedAndOnlyRegularFilesRead) {
    // Sparse files: a gigabyte costs nothing on disk, and a read of it would
    // show as a long wait (and a gigabyte of memory) before failing.
    const std::string at_cap = file("at-cap.json"), over_cap = file("over-cap.json"), huge = file("huge.json");
    write("at-cap.json", "");
    // Growing the file by resizing adds zero bytes that are read like any others, so exactly the
    // cap must come back, and one byte more must fail.
    fs::resize_file(at_cap, platform::kMaxConfigFileBytes);
    write("over-cap.json", "");
    fs::resize_file(over_cap, platform::kMaxConfigFileBytes + 1);
    write("huge.json", "");
    fs::resize_file(huge, std::uintmax_t{1} << 30);
    EXPECT_EQ(platform::read_config_file(at_cap).value().size(), platform::kMaxConfigFileBytes);
    for (const std::string& path : {over_cap, huge}) {
        auto r = platform::read_config_file(path);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().code, EFBIG);
        EXPECT_EQ(r.error().message, "File too large (over 16 MiB)");
    }

    const std::string text = write("settings.json", "{}");
    fs::create_symlink(text, file("linked.json"));  // a settings file kept elsewhere is followed
    // The first link dangles until the second one exists. After that, following either of them
    // never ends, and the system reports ELOOP.
    fs::create_symlink(file("loop-b"), file("loop-a"));
    fs::create_symlink(file("loop-a"), file("loop-b"));
    const std::string fifo = file("fifo.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto shown = [](const IoResult<std::string>& r) { return r ? *r : r.error().message; };
    EXPECT_EQ(shown(platform::read_config_file(file("linked.json"))), "{}");
    EXPECT_EQ(shown(platform::read_config_file(file("loop-a"))), std::strerror(ELOOP));
    EXPECT_EQ(shown(platform::read_config_file(socket_at("s.sock"))), "Not a regular file");
    EXPECT_EQ(shown(platform::read_config_file(dir)), std::strerror(EISDIR));
    EXPECT_TRUE(platform::read_config_file(file("missing")).error().not_found());
    // A blocking open of a FIFO would wait for a writer, so this read gets the same time limit and
    // the same way out as the test above.
    auto pending = std::async(std::launch::async, platform::read_config_file, fifo);
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        platform::Fd writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        FAIL() << "reading a FIFO waited for a writer";
    }
    EXPECT_EQ(shown(pending.get()), "Not a regular file");
}

TEST_F(ReadFile, ReadErrorIsAnErrorNotTheEndOfTheFile) {
    // A folder opens, but reading it fails with EISDIR.
    platform::Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    auto r = platform::read_all(folder.get(), 1 << 20);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, EISDIR);
    EXPECT_EQ(r.error().message, std::strerror(EISDIR));

    // Bytes already read are not handed out as the whole text either.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    platform::Fd read_end(fds[0]), write_end(fds[1]);
    ASSERT_TRUE(write_end.write_all("0123456789"));
    // With the write end closed, the reader meets the end of the data after ten bytes and cannot
    // block for more.
    write_end.close();
    // Ten bytes against a limit of 9 must give EFBIG, not the first nine bytes as a success.
    auto capped = platform::read_all(read_end.get(), 9);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().code, EFBIG);
}

}  // namespace
}  // namespace nv

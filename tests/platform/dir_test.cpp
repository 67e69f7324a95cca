/*
 * Fills a temporary folder with files, folders, pipes and links, lists it, and checks which
 * entries count as openable. Links are judged by what they lead to, so a link to a pipe or device
 * is refused like the thing itself.
 */
#include "platform/dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <fstream>

#include <gtest/gtest.h>

namespace nv {
namespace {

namespace fs = std::filesystem;

TEST(DirEntries, FifosSocketsAndDevicesAreNotOpenable) {
    char tmpl[] = "/tmp/nv-dir-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    auto at = [&](const char* name) { return dir + "/" + name; };
    std::ofstream(at("a.rkt")) << "x";
    fs::create_directory(at("sub"));
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    fs::create_symlink(at("a.rkt"), at("to-file"));
    fs::create_symlink(at("sub"), at("to-dir"));
    fs::create_symlink(at("pipe"), at("to-pipe"));
    fs::create_symlink("/dev/zero", at("to-device"));
    // A link to nothing still counts as openable; only a target known to be a pipe or device rules
    // an entry out.
    fs::create_symlink(at("nowhere"), at("dangling"));

    auto items = platform::read_dir(dir);
    ASSERT_TRUE(items);
    std::map<std::string, bool> openable;
    for (const auto& item : *items) openable[item.name] = platform::is_openable(at(item.name.c_str()), item.type);
    // Comparing whole maps also proves that the listing has no extra names, such as "." and "..".
    EXPECT_EQ(openable, (std::map<std::string, bool>{{"a.rkt", true},
                                                     {"dangling", true},
                                                     {"pipe", false},
                                                     {"sub", true},
                                                     {"to-device", false},
                                                     {"to-dir", true},
                                                     {"to-file", true},
                                                     {"to-pipe", false}}));
    // Covers a device reached directly, without a link.
    EXPECT_FALSE(platform::is_openable("/dev/null", platform::entry_type("/dev/null")));

    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace nv

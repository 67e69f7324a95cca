/*
 * Drives the choice of graphics renderer and the markers of an unfinished start, using real files
 * in a scratch directory. A start reads the saved choice, lets NORVALEN_RENDERER override it, and
 * takes a marker still lying there as the sign to move one step along an order that ends in
 * software rendering. Drawing enough frames then removes the marker, so frame counts and the order
 * of calls matter. All of that state lives in small files, so the tests lay those out first, make
 * the call and look at what is left. The adapter test at the end needs no files and picks from
 * made-up lists.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "app/renderer.h"
#include "app/reopen_marker.h"
#include "platform/fd.h"
#include "platform/fs.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// The process id in the directory name keeps test processes running side by side apart.
// NORVALEN_RENDERER is cleared before and after each test because it would win over the files
// under test, and a value set by one test would leak into the next.
class RendererFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = (fs::temp_directory_path() / ("nv-renderer-" + std::to_string(::getpid()))).string();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::unsetenv("NORVALEN_RENDERER");
    }
    void TearDown() override {
        fs::remove_all(dir_);
        ::unsetenv("NORVALEN_RENDERER");
    }
    // Binary mode keeps the bytes as given, which the test with the carriage return in the first
    // line relies on.
    void write(const char* name, const std::string& text) { std::ofstream(fs::path(dir_) / name, std::ios::binary) << text; }
    bool exists(const char* name) { return fs::exists(fs::path(dir_) / name); }
    std::string read(const char* name) {
        std::ifstream in(fs::path(dir_) / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The full contents expected of a written renderer file: the name alone on the first line,
    // then the comment. It also serves as input, so the cases start from what a real save leaves.
    static std::string file_for(const char* name) {
        return std::string(name) + "\n" + std::string(renderer::kComment) + "\n";
    }
    std::string dir_;
};

TEST(RendererChoiceTest, ParseNamesLabelsAndOrder) {
    // Blanks and a carriage return around the name are dropped, but case counts: DX12 is no name
    // at all, which the start table below uses as its invalid override.
    EXPECT_EQ(renderer::parse(" dx12 "), RendererChoice::Dx12);
    EXPECT_EQ(renderer::parse("opengl\r"), RendererChoice::OpenGl);
    EXPECT_EQ(renderer::parse("DX12"), std::nullopt);
    EXPECT_EQ(renderer::parse(""), std::nullopt);
    EXPECT_EQ(renderer::label(RendererChoice::Software), "Software (CPU)");
    EXPECT_EQ(renderer::label(RendererChoice::Default), "Automatic");
    EXPECT_EQ(renderer::next(RendererChoice::Default), RendererChoice::Dx12);
    EXPECT_EQ(renderer::next(RendererChoice::OpenGl), RendererChoice::Software);
    // Software is the end of the order, so there is nothing further to fall back to.
    EXPECT_EQ(renderer::next(RendererChoice::Software), std::nullopt);
}

TEST_F(RendererFiles, SavedChoiceReadsOnlyAValidFirstLine) {
    EXPECT_EQ(main::saved_renderer_choice(dir_), RendererChoice::Default);
    write("renderer", "opengl\r\n# comment\n");
    EXPECT_EQ(main::saved_renderer_choice(dir_), RendererChoice::OpenGl);
    write("renderer", "");
    EXPECT_EQ(main::saved_renderer_choice(dir_), RendererChoice::Default);
    // An empty first line is not skipped: the valid name on the second line has no effect.
    write("renderer", "\nsoftware\n");
    EXPECT_EQ(main::saved_renderer_choice(dir_), RendererChoice::Default);
    write("renderer", "nonsense\n");
    EXPECT_EQ(main::saved_renderer_choice(dir_), RendererChoice::Default);
    ASSERT_TRUE(main::write_renderer_file(dir_, RendererChoice::Dx12));
    EXPECT_EQ(read("renderer"), file_for("dx12"));
    // Choosing the default removes the file instead of writing a name into it, so an absent file
    // and the default are the same state.
    ASSERT_TRUE(main::save_renderer_choice(dir_, RendererChoice::Default));
    EXPECT_FALSE(exists("renderer"));
}

// The table of start situations: files before, choice, files after.
TEST_F(RendererFiles, ChooseRendererFollowsTheStartTable) {
    struct Case {
        const char* renderer_file;  // nullptr: absent
        bool marker;
        bool legacy;
        const char* env;
        RendererChoice expect;
        const char* file_after;  // nullptr: absent
    };
    // Without a marker the saved name is used as it is. With one, the choice moves a step: none to
    // dx12, opengl to software, while software stays. A valid override is taken unmoved and leaves
    // no file behind, even with a marker there. The old software-rendering file alone leads to
    // dx12.
    const Case cases[] = {
        {nullptr, false, false, nullptr, RendererChoice::Default, nullptr},
        {"opengl", false, false, nullptr, RendererChoice::OpenGl, "opengl"},
        {nullptr, true, false, nullptr, RendererChoice::Dx12, "dx12"},
        {"opengl", true, false, nullptr, RendererChoice::Software, "software"},
        {"software", true, false, nullptr, RendererChoice::Software, "software"},
        {nullptr, true, false, "opengl", RendererChoice::OpenGl, nullptr},
        {nullptr, false, true, nullptr, RendererChoice::Dx12, "dx12"},
        {nullptr, true, false, "DX12", RendererChoice::Dx12, "dx12"},  // invalid override is none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.renderer_file ? c.renderer_file : "-") << " marker=" << c.marker
                                        << " env=" << (c.env ? c.env : "-"));
        // The directory must be emptied for each case, since the call leaves a starting marker
        // that the next case would take for a failed start.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (c.renderer_file) write("renderer", file_for(c.renderer_file));
        if (c.marker) write("starting", "");
        if (c.legacy) write("software-rendering", "");
        if (c.env) ::setenv("NORVALEN_RENDERER", c.env, 1);
        else ::unsetenv("NORVALEN_RENDERER");
        EXPECT_EQ(main::choose_renderer(dir_), c.expect);
        // The marker is there after the call whatever was chosen, ready to tell the next start
        // that this one did not finish. The old file is gone in every case.
        EXPECT_TRUE(exists("starting"));
        EXPECT_FALSE(exists("software-rendering"));
        if (c.file_after) EXPECT_EQ(read("renderer"), file_for(c.file_after));
        else EXPECT_FALSE(exists("renderer"));
    }
}

// A renderer file that cannot be read counts as "default" at once (a FIFO
// read would wait for a writer that never comes, before any window), and is
// not written over when the start moves one step on.
TEST_F(RendererFiles, AFileThatCannotBeReadIsDefaultAndLeftAsItIs) {
    const std::string path = (fs::path(dir_) / "renderer").string();
    struct Case {
        bool fifo;  // else a file far too large
        bool marker;
        RendererChoice expect;
    } cases[] = {{true, false, RendererChoice::Default}, {true, true, RendererChoice::Dx12},
                 {false, true, RendererChoice::Dx12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fifo=" << c.fifo << " marker=" << c.marker);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            write("renderer", file_for("opengl"));
            // Growing the file keeps its first line, which still says opengl. Were that line used,
            // the marker would move the choice to Software; the expected Dx12 shows that the step
            // was taken from the default.
            fs::resize_file(path, platform::kMaxConfigFileBytes + 1);  // sparse
        }
        if (c.marker) write("starting", "");
        // Run on another thread so that a blocked read can be noticed. The braces fix the order of
        // evaluation: the saved choice is read before choose_renderer can change any file.
        auto pending = std::async(std::launch::async, [&] {
            return std::pair{main::saved_renderer_choice(dir_), main::choose_renderer(dir_)};
        });
        if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Release a call stuck on the FIFO, reading or writing, so the test ends.
            platform::Fd reader(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            // The future's destructor waits for its task, so a stuck call has to be freed or the
            // test would hang. The open reader lets a blocked writer go on; each short-lived
            // writer lets a blocked reader open and then see the end of the input. O_NONBLOCK
            // keeps these opens from blocking themselves.
            while (pending.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
                platform::Fd writer(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            ADD_FAILURE() << "the renderer file was waited on";
        }
        // The saved choice is the default in each case; only the marker makes the start pick Dx12.
        EXPECT_EQ(pending.get(), std::pair(RendererChoice::Default, c.expect));
        if (c.fifo) {
            // Still a FIFO, so the start neither replaced it nor wrote a regular file in its
            // place.
            EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::fifo);
        } else {
            EXPECT_EQ(fs::file_size(path), platform::kMaxConfigFileBytes + 1);
        }
        EXPECT_TRUE(exists("starting"));
    }
}

// The start writes the marker and the renderer file through a temporary file
// renamed into place, so a FIFO left at either name cannot hold the start.
TEST_F(RendererFiles, AFifoAtTheMarkerOrRendererNameIsReplacedWithoutWaiting) {
    // The first pass has a FIFO only at the marker, the second one at both names.
    for (const char* name : {"starting", "renderer"}) {
        SCOPED_TRACE(name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const std::string fifo = (fs::path(dir_) / "starting").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // found: the start moves one step on
        if (std::string_view(name) == "renderer") {
            ASSERT_EQ(::mkfifo((fs::path(dir_) / "renderer").c_str(), 0600), 0);
        }
        auto pending = std::async(std::launch::async, [&] { return main::choose_renderer(dir_); });
        if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            platform::Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            ADD_FAILURE() << "the start waited on the FIFO";
        }
        // A FIFO counts as a marker by being there, without being read. The renderer name is
        // absent or unreadable, which both mean the default, and one step from the default is
        // Dx12.
        EXPECT_EQ(pending.get(), RendererChoice::Dx12);
        EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::regular);
        // In the second pass the start has left the FIFO at the renderer name alone, so this
        // explicit save is the call that replaces it. The read after it would block if the FIFO
        // were still there.
        EXPECT_TRUE(main::write_renderer_file(dir_, RendererChoice::OpenGl).has_value());
        EXPECT_EQ(read("renderer").substr(0, 7), "opengl\n");
    }
}

TEST_F(RendererFiles, FallbackStopsAtSoftwareAndMarkerClearsOnFourthFrame) {
    write("starting", "");
    // With no step after Software the fallback reports false and changes nothing: the marker stays
    // and no renderer file appears.
    EXPECT_FALSE(main::fall_back_renderer(dir_, RendererChoice::Software, {}));
    EXPECT_TRUE(exists("starting"));
    EXPECT_FALSE(exists("renderer"));

    app::clear_renderer_marker(dir_, 2);
    EXPECT_TRUE(exists("starting"));
    // The count starts at zero, so 3 is the fourth frame.
    app::clear_renderer_marker(dir_, 3);
    EXPECT_FALSE(exists("starting"));
    write("starting", "");
    app::clear_renderer_marker(dir_, 4);  // once per run only
    EXPECT_TRUE(exists("starting"));
}

// A restored document that crashes the program while it is drawn must find
// the marker at the next start: it lasts while the window has drawn for less
// than the settling time or fewer than four frames, and asks for the frame
// that will clear it.
TEST_F(RendererFiles, ReopenMarkerOutlastsTheFirstSecondsOfDrawing) {
    write("reopening", "");
    app::ReopenMarkerWatch watch;
    EXPECT_FALSE(watch.frame(dir_, 0, 10.0));  // nothing drawn yet
    // The returned value is the number of seconds until a frame is wanted. With the first frame
    // drawn at 10.0, nearly the whole settling time is still ahead.
    auto wait = watch.frame(dir_, 1, 10.0);
    ASSERT_TRUE(wait);
    EXPECT_NEAR(*wait, app::kReopenSettleSeconds, 0.05);
    EXPECT_TRUE(watch.frame(dir_, 2, 12.0));
    EXPECT_TRUE(exists("reopening"));
    EXPECT_TRUE(watch.frame(dir_, 3, 20.0));  // late, but only three frames
    EXPECT_TRUE(exists("reopening"));
    // Both conditions hold now: four frames are drawn and ten seconds have passed since the first.
    // The marker goes and no further frame is asked for.
    EXPECT_FALSE(watch.frame(dir_, 4, 20.0));
    EXPECT_FALSE(exists("reopening"));
    write("reopening", "");  // a later start's marker is not this run's
    EXPECT_FALSE(watch.frame(dir_, 9, 30.0));
    // Having cleared its marker once, the watch leaves a new one alone, even when finishing.
    watch.finish(dir_);
    EXPECT_TRUE(exists("reopening"));

    app::ReopenMarkerWatch quitting;  // a run that ends first removes it then
    EXPECT_TRUE(quitting.frame(dir_, 1, 0.0));
    quitting.finish(dir_);
    EXPECT_FALSE(exists("reopening"));
}

TEST(AdapterTest, SelectionAndDescription) {
    std::vector<AdapterInfo> list{{"llvmpipe", AdapterKind::Cpu, GraphicsApi::Vulkan},
                                  {"Intel", AdapterKind::IntegratedGpu, GraphicsApi::Vulkan}};
    // The CPU adapter comes first in the list, so this shows that the kind of adapter decides and
    // not its position.
    EXPECT_EQ(main::select_adapter(*main::gpu_backend_options(RendererChoice::OpenGl), list)->name, "Intel");
    EXPECT_EQ(main::select_adapter(*main::gpu_backend_options(RendererChoice::Software), list)->name, "llvmpipe");
    std::vector<AdapterInfo> gpus{{"A", AdapterKind::DiscreteGpu, GraphicsApi::Vulkan},
                                  {"B", AdapterKind::DiscreteGpu, GraphicsApi::OpenGl}};
    // With no CPU adapter to be had, Software still yields one, here the OpenGL adapter and not
    // the first in the list.
    EXPECT_EQ(main::select_adapter(*main::gpu_backend_options(RendererChoice::Software), gpus)->name, "B");
    EXPECT_EQ(main::select_adapter(GpuSetup{}, {}).error(), "no graphics adapter found");
    // The default choice carries no backend options, so callers must check before dereferencing
    // the result as the lines above do.
    EXPECT_FALSE(main::gpu_backend_options(RendererChoice::Default).has_value());

    EXPECT_EQ(app::adapter_text({"Intel UHD", AdapterKind::IntegratedGpu, GraphicsApi::Dx12}),
              "Intel UHD through DirectX 12 (integrated GPU)");
    EXPECT_EQ(app::adapter_text({"llvmpipe", AdapterKind::Cpu, GraphicsApi::OpenGl}), "llvmpipe through OpenGL (CPU)");
    // A virtual GPU is described simply as a GPU, and an API without a name of its own as unknown.
    EXPECT_EQ(app::adapter_text({"X", AdapterKind::VirtualGpu, GraphicsApi::Other}), "X through an unknown API (GPU)");
}

}  // namespace
}  // namespace nv

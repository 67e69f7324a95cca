/*
 * Checks how command-line arguments become paths to open, and how the renderer choice and
 * environment variables become window options. Variables come from a map wrapped in an EnvReader,
 * so a test sets them without touching the process environment. The options are tested as defaults
 * first, then with at most one variable per case, then for automation and the backend.
 */
#include <gtest/gtest.h>

#include <map>

#include "ui/startup.h"

namespace nv::main {
namespace {

// The first callable gives a variable's value, the second only whether it is set, so one set to ""
// still counts as present. Each lambda holds its own copy of the map, which therefore outlives
// this call.
EnvReader fake(std::map<std::string, std::string> vars) {
    return {[vars](const char* n) -> std::optional<std::string> {
                auto it = vars.find(n);
                if (it == vars.end()) return std::nullopt;
                return it->second;
            },
            [vars](const char* n) { return vars.contains(n); }};
}

TEST(StartupTest, PathArguments) {
    // The program name and the arguments with a leading dash are dropped, known or not; the empty
    // string stays, in its place.
    EXPECT_EQ(path_arguments({"norvalen", "a.rkt", "--version", "-x", "", "dir", "--VERSION"}),
              (std::vector<std::string>{"a.rkt", "", "dir"}));
    EXPECT_TRUE(path_arguments({"norvalen"}).empty());
}

TEST(StartupTest, WindowOptionsFromEnvironment) {
    auto o = window_options(RendererChoice::Default, fake({}), "/cfg");
    EXPECT_EQ(o.title, "Norvalen");
    EXPECT_EQ(o.app_id, "dev.ovrel.norvalen");
    EXPECT_EQ(o.width, 1480);
    EXPECT_EQ(o.height, 940);
    EXPECT_EQ(o.min_width, 760);
    EXPECT_EQ(o.min_height, 480);
    EXPECT_TRUE(o.vsync);
    EXPECT_EQ(o.max_frame_latency, 2);
    EXPECT_TRUE(o.dither);
    EXPECT_TRUE(o.activate);
    EXPECT_EQ(o.backend, kit::Backend::Vulkan);

    struct Case {
        std::map<std::string, std::string> env;
        RendererChoice choice;
        bool vsync;
        int latency;
        bool dither;
    };
    // NORVALEN_NO_VSYNC works by presence: even "0" or "" turns vsync off. The other two match
    // exact text: " 1" and "01" leave the latency at 2, and "false" leaves dithering on. Software
    // gives latency 1 even when the variable says 2.
    const Case cases[] = {
        {{{"NORVALEN_NO_VSYNC", "0"}}, RendererChoice::OpenGl, false, 2, true},
        {{{"NORVALEN_NO_VSYNC", ""}}, RendererChoice::OpenGl, false, 2, true},
        {{{"NORVALEN_FRAME_LATENCY", "1"}}, RendererChoice::OpenGl, true, 1, true},
        {{{"NORVALEN_FRAME_LATENCY", " 1"}}, RendererChoice::OpenGl, true, 2, true},
        {{{"NORVALEN_FRAME_LATENCY", "01"}}, RendererChoice::OpenGl, true, 2, true},
        {{{"NORVALEN_FRAME_LATENCY", "2"}}, RendererChoice::Software, true, 1, true},
        {{}, RendererChoice::Software, true, 1, true},
        {{{"NORVALEN_DITHER", "0"}}, RendererChoice::OpenGl, true, 2, false},
        {{{"NORVALEN_DITHER", "false"}}, RendererChoice::OpenGl, true, 2, true},
        {{{"NORVALEN_DITHER", "no"}}, RendererChoice::OpenGl, true, 2, true},
    };
    for (const auto& c : cases) {
        auto w = window_options(c.choice, fake(c.env), "/cfg");
        EXPECT_EQ(w.vsync, c.vsync);
        EXPECT_EQ(w.max_frame_latency, c.latency);
        EXPECT_EQ(w.dither, c.dither);
    }
    auto a = window_options(RendererChoice::Software, fake({{"NORVALEN_AUTOMATION", "/x/script"}}), "/cfg");
    EXPECT_FALSE(a.activate);
    EXPECT_TRUE(a.keep_below);
    EXPECT_FALSE(a.persist_geometry);
    EXPECT_EQ(a.backend, kit::Backend::Software);
    EXPECT_EQ(window_options(RendererChoice::Dx12, fake({}), "/cfg").backend, kit::Backend::Direct3D12);
}

}  // namespace
}  // namespace nv::main

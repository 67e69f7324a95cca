#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "kit/window_geometry.h"

namespace nv::kit {
namespace {

namespace fs = std::filesystem;

TEST(WindowGeometry, FileRoundTripAndMalformedFiles) {
    const WindowGeometry g{-40, 30, 1200, 800, true};
    EXPECT_EQ(parse_window_geometry(format_window_geometry(g)), g);
    // "maximized" may be missing; anything else malformed is no geometry.
    EXPECT_EQ(parse_window_geometry(R"({"x": 1, "y": 2, "width": 3, "height": 4})"),
              (WindowGeometry{1, 2, 3, 4, false}));
    for (const char* bad : {"", "[]", "{}", R"({"x": 1, "y": 2, "width": 0, "height": 4})",
                            R"({"x": 1, "y": 2, "width": 3.5, "height": 4})",
                            R"({"x": 1, "y": 2, "width": 3, "height": 1e300})",
                            R"({"x": "1", "y": 2, "width": 3, "height": 4})",
                            R"({"x": 1, "y": 2, "width": 3, "height": 4, "maximized": 1})"})
        EXPECT_FALSE(parse_window_geometry(bad)) << bad;

    const fs::path dir = fs::temp_directory_path() / ("nv-geometry-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "window.json").string();
    EXPECT_FALSE(load_window_geometry(path));
    ASSERT_TRUE(store_window_geometry(path, g));
    EXPECT_EQ(load_window_geometry(path), g);
    EXPECT_FALSE(store_window_geometry("", g));
    fs::remove_all(dir);
}

// Two displays side by side: the window lands on the one it overlaps most,
// wholly on it and no larger than it; off every display it goes to the
// first; a display smaller than the minimum size gets the display's size.
TEST(WindowGeometry, PlacedOntoADisplayThatExists) {
    const std::vector<DisplayBounds> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    struct Case {
        WindowGeometry in;
        WindowGeometry out;
    } cases[] = {
        {{100, 50, 1480, 940, false}, {100, 50, 1480, 940, false}},       // as it was
        {{1800, 100, 1000, 700, true}, {1920, 100, 1000, 700, true}},     // mostly on the second
        {{1000, 900, 1480, 940, false}, {440, 140, 1480, 940, false}},    // pulled back on
        {{5000, 5000, 800, 600, false}, {1120, 480, 800, 600, false}},    // a display now gone
        {{2000, 10, 3000, 2000, false}, {1920, 0, 1280, 1024, false}},    // larger than the display
        {{10, 10, 300, 200, false}, {10, 10, 760, 480, false}},           // below the minimum
    };
    for (const Case& c : cases) EXPECT_EQ(place_on_displays(c.in, two, 760, 480), c.out) << c.in.x << "," << c.in.y;
    EXPECT_EQ(place_on_displays({0, 0, 1480, 940}, {{0, 0, 640, 480}}, 760, 480), (WindowGeometry{0, 0, 640, 480}));
    EXPECT_FALSE(place_on_displays({0, 0, 100, 100}, {}, 760, 480));
}

}  // namespace
}  // namespace nv::kit

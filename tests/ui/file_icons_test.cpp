/*
 * Looks up icons for file and folder names in the built-in icon theme, and parses small JSON
 * themes to check what is accepted and refused. The theme leads from a name to a path such as
 * ./icons/3d.svg, and the built-in table from that path to the SVG text. Names without a match end
 * at a generic icon, while a path outside the table gives an empty result.
 */
#include <gtest/gtest.h>

#include "ui/file_icons.h"

namespace nv::file_icons {
namespace {

TEST(FileIconsTest, FileLookups) {
    const std::pair<const char*, const char*> cases[] = {
        {"main.rkt", "racket.svg"},     {"Main.RKT", "racket.svg"},   // suffix, case folded
        {"x.scm", "scheme.svg"},        {"x.ss", "scheme.svg"},       // the theme's own entries first
        {"x.rktl", "racket.svg"},       {"info.rktd", "racket.svg"},  // the Racket rule
        {"doc.scrbl", "racket.svg"},    {"scm", "racket.svg"},        // ... also without a dot
        {"SS", "racket.svg"},           {"x.sls", "salt.svg"},        // this set maps sls itself
        {"README.md", "readme.svg"},    {"Makefile", "makefile.svg"}, // names win over suffixes
        {"foo.d.ts", "typescript-def.svg"},                           // the longer suffix first
        {".gitignore", "git.svg"},
        {"noext", "file.svg"},          {"x.", "file.svg"},
        {"x.qqq", "file.svg"},          {"", "file.svg"},
    };
    for (const auto& [name, icon] : cases) EXPECT_EQ(icon_for_file(name).name, icon) << name;
}

TEST(FileIconsTest, FolderLookups) {
    // Case is folded for folders too; the flag picks the open or closed drawing of the same
    // folder.
    for (const char* n : {"src", "SRC", "Src"}) {
        EXPECT_EQ(icon_for_folder(n, false).name, "folder-src.svg") << n;
        EXPECT_EQ(icon_for_folder(n, true).name, "folder-src-open.svg") << n;
    }
    EXPECT_EQ(icon_for_folder("qqq-nothing", false).name, "folder.svg");
    EXPECT_EQ(icon_for_folder("qqq-nothing", true).name, "folder-open.svg");
}

TEST(FileIconsTest, TableAndPaths) {
    // An exact count, so adding or removing an icon means changing this number.
    EXPECT_EQ(builtin_count(), 1256u);
    EXPECT_EQ(builtin_svg("./icons/3d.svg")->name, "3d.svg");
    EXPECT_EQ(builtin_svg("./icons/zizmor.svg")->name, "zizmor.svg");  // the last entry
    EXPECT_FALSE(builtin_svg("./icons/none.svg"));
    EXPECT_FALSE(builtin_svg("./icons/"));
    const SvgIcon r = icon_for_file("a.rkt");
    EXPECT_TRUE(r.svg.starts_with("<svg"));
    // Compares addresses, not contents: two names with the same icon must view the same storage.
    EXPECT_EQ(r.svg.data(), icon_for_file("b.rkt").svg.data());  // the static text, never a copy
    EXPECT_EQ(icon_uri(r), "bytes://material/racket.svg");
    // Every path the theme names is in the table.
    for (const auto& [key, path] : builtin_theme().file_icons) EXPECT_TRUE(builtin_svg(path)) << key;
}

TEST(FileIconsTest, ParseRefusesBadRecords) {
    // An unknown field such as extra is passed over, and the repeated key x is fine because
    // file_suffixes is a map; the refused cases below repeat a struct field instead.
    const std::string ok = R"({"themes":[{"file_icons":{"a":{"path":"./icons/a.svg"}},
        "directory_icons":{"collapsed":"./icons/folder.svg","expanded":"./icons/folder-open.svg"},
        "named_directory_icons":{},"file_suffixes":{"x":"a","x":"b"},"file_stems":{},"extra":1}]})";
    auto t = parse_theme(ok);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->file_suffixes.at("x"), "b");  // in a map the later key wins
    struct Case {
        std::string json;
        std::string error_has;
    };
    // Each error is matched by a fragment. The last text lacks its closing bracket and brace, so
    // it is broken JSON rather than a wrong shape.
    const Case bad[] = {
        {R"({"themes":[{"file_icons":{"a":{"path":"p","path":"q"}},"directory_icons":{"collapsed":"c","expanded":"e"},
            "named_directory_icons":{},"file_suffixes":{},"file_stems":{}}]})",
         "duplicate field `path` in struct IconPath"},
        {R"({"themes":[],"themes":[]})", "duplicate field `themes` in struct Family"},
        {R"({"themes":[]})", "one icon theme"},
        {R"({"themes":[{"file_icons":{}}]})", "missing field `directory_icons`"},
        {R"({"themes":[{"file_icons":{"a":3},"directory_icons":{"collapsed":"c","expanded":"e"},
            "named_directory_icons":{},"file_suffixes":{},"file_stems":{}}]})",
         "struct IconPath"},
        {R"([1])", "struct Family"},
        {R"({"themes":[{"file_icons":{}})", "icon theme"},
    };
    for (const Case& c : bad) {
        auto r = parse_theme(c.json);
        // Checked first, since there is an error to read just when the parse failed.
        ASSERT_FALSE(r) << c.json;
        EXPECT_NE(r.error().find(c.error_has), std::string::npos) << r.error();
    }
}

}  // namespace
}  // namespace nv::file_icons

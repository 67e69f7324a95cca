/*
 * Checks how a document becomes an HTML page for printing and where that page is written. The text
 * functions are compared with exact strings, and whole pages with golden files. The PrintCommand
 * tests then run prepare_print_page on an App, with TMPDIR pointing into the test's own folder.
 * Pages use the built-in light theme whatever theme the App has, and one_light gives the tests
 * that same theme for building the expected page.
 */
#include "app/printing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app_fixture.h"
#include "platform/folders.h"
#include "platform/fs.h"
#include "theme/loader.h"
#include "util/utf8.h"

namespace nv {
namespace {

// Binary mode keeps line ends as they are, so pages compare byte for byte. A file that cannot be
// opened reads as an empty string, which then shows up as a mismatch.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string golden(const std::string& name) { return read(std::string(NV_SOURCE_DIR) + "/tests/app/golden/" + name); }

// The built-in light theme, without the user's theme folders.
const Theme& one_light() {
    // Parsed once, on first use, and then shared by the tests.
    static const Theme theme = [] {
        ThemeList list;
        for (auto file : theme::builtin_theme_files()) theme::parse_theme_family(list, *theme::builtin_theme_text(file));
        Theme t = theme::find_theme(list, "One Light");
        // Catches a lookup that came back with some other theme, which would make later page
        // comparisons misleading.
        EXPECT_EQ(t.name, "One Light");
        return t;
    }();
    return theme;
}

// Carries the letters of the PNG signature and otherwise zeros. That is enough for from_png_bytes;
// the tests using it need its base64 text, not its pixels.
PngImage tiny_png() {
    std::vector<std::uint8_t> bytes(24, 0);
    bytes[1] = 'P', bytes[2] = 'N', bytes[3] = 'G';
    return *images::from_png_bytes(bytes);
}

TEST(Printing, PagesMatchTheGoldenFiles) {
    struct Case {
        std::string title, text, file;
    } cases[] = {
        {"Untitled", "", "print_empty.html"},
        {"two <lines>.rkt", "#lang racket\n(define (f x) \"a&b\") ; <done>", "print_two_lines.html"},
    };
    for (const auto& c : cases) {
        Document doc(c.text);
        EXPECT_EQ(printing::document_html(c.title, doc, one_light()), golden(c.file)) << c.file;
    }
}

// There is one row more than there are line feeds, so "a\nb\n" gives three rows and an empty body
// one. An empty row gets a non-breaking space, which keeps it from collapsing in the table.
TEST(Printing, RowsAreCutAtLineFeeds) {
    struct Case {
        std::string body, rows;
    } cases[] = {
        {"", "<tr><td class=n>1</td><td>&nbsp;</td></tr>"},
        {"a\nb\n",
         "<tr><td class=n>1</td><td>a</td></tr><tr><td class=n>2</td><td>b</td></tr>"
         "<tr><td class=n>3</td><td>&nbsp;</td></tr>"},
        {"\n\nx", "<tr><td class=n>1</td><td>&nbsp;</td></tr><tr><td class=n>2</td><td>&nbsp;</td></tr>"
                  "<tr><td class=n>3</td><td>x</td></tr>"},
    };
    for (const auto& c : cases) EXPECT_EQ(printing::source_rows_html(c.body), c.rows) << c.body;
}

// Rows are cut after the colours are applied, so the span opened in row 1 is closed only in row 2.
TEST(Printing, MultiLineTokenSpansRows) {
    Document doc("#| one\ntwo |#");
    std::string page = printing::document_html("t", doc, one_light());
    std::string color = printing::color_hex(one_light().style_for_token(HighlightClass::Comment, 0).color);
    // Stops before the closing quote, because more style may follow the colour.
    auto open = "<span style=\"color:" + color;
    EXPECT_NE(page.find("<tr><td class=n>1</td><td>" + open), std::string::npos);
    EXPECT_NE(page.find("\">#| one</td></tr><tr><td class=n>2</td><td>two |#</span></td></tr>"), std::string::npos);
}

// Quotes stay as they are. An ampersand is escaped even where it already starts an entity, so text
// that reads "&lt;" prints as exactly that.
TEST(Printing, EscapesOnlyAmpersandAndAngleBrackets) {
    EXPECT_EQ(printing::escape_html("a<b>&\"c'"), "a&lt;b&gt;&amp;\"c'");
    EXPECT_EQ(printing::escape_html("&lt;"), "&amp;lt;");
}

TEST(Printing, ColoursAreSixLowerCaseDigits) {
    // The alpha value 0x7f is dropped, and each channel keeps its leading zero.
    EXPECT_EQ(printing::color_hex(Color{0x0a, 0xbc, 0x00, 0x7f}), "#0abc00");
}

TEST(Printing, PicturesBecomeInlinePngsOnlyWhenTheMapHoldsThem) {
    ImageMap images;
    images[images::kFirstImageChar] = tiny_png();
    std::string held = utf8::encode(std::u32string(1, images::kFirstImageChar));
    // Next to the held character but without a picture in the map, so it has to come out as plain
    // text.
    std::string free = utf8::encode(std::u32string(1, images::kFirstImageChar + 1));
    EXPECT_EQ(printing::image_html(images, images::kFirstImageChar),
              "<img src=\"data:image/png;base64," + *images[images::kFirstImageChar].base64 +
                  "\" style=\"vertical-align:middle;max-height:8em\">");
    EXPECT_EQ(printing::image_html(images, images::kFirstImageChar + 1), free);
    EXPECT_EQ(printing::image_html(images, U'<'), "&lt;");

    Document doc("x" + held + free);
    doc.images = images;
    std::string page = printing::document_html("t", doc, one_light());
    EXPECT_NE(page.find("<img src=\"data:image/png;base64,"), std::string::npos);
    EXPECT_NE(page.find(free), std::string::npos);
}

// The path depends on the document id alone: 7 gives the same path twice, 8 another. Asking for a
// path also creates the folder, which is why it can be examined right away.
TEST(Printing, ThePageGoesIntoAPrivateFolderOnePerDocument) {
    auto a = printing::print_file_path(7);
    auto b = printing::print_file_path(8);
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(*a, *printing::print_file_path(7));
    EXPECT_TRUE(a->ends_with("/norvalen-print-7.html"));
    struct stat st{};
    ASSERT_EQ(::stat(platform::parent_path(*a).c_str(), &st), 0);
    // The mask removes the file type bits, leaving the permissions: access for the owner and
    // nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
}

class PrintCommand : public testing::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Copied into a string before setenv runs, since the pointer from getenv may not stay
        // valid after the variable changes.
        if (const char* t = std::getenv("TMPDIR")) old_tmpdir_ = t;
        tmp_ = root_ + "/tmp";
        std::filesystem::create_directories(tmp_);
        ::setenv("TMPDIR", tmp_.c_str(), 1);
    }
    // A variable that was not set before is removed again, because an empty TMPDIR is not the same
    // as none.
    void TearDown() override {
        if (old_tmpdir_) ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        AppFixture::TearDown();
    }
    std::string tmp_;
    std::optional<std::string> old_tmpdir_;
};

TEST_F(PrintCommand, WritesAPrivateLightPagePerDocument) {
    App& app = make();
    EXPECT_FALSE(printing::prepare_print_page(app));  // nothing active: nothing happens
    EXPECT_TRUE(app.toasts.empty());

    app.new_file();
    // Makes sure the App uses another theme, so the comparison below shows that the page picks the
    // light one by itself.
    ASSERT_NE(app.theme.name, "One Light");
    auto first = printing::prepare_print_page(app);
    ASSERT_TRUE(first) << (app.toasts.empty() ? "" : app.toasts[0].message);
    EXPECT_EQ(platform::parent_path(*first), tmp_ + "/norvalen-" + std::to_string(::getuid()));
    EXPECT_EQ(*first, *printing::print_file_path(app.documents[0].id));
    struct stat st{};
    ASSERT_EQ(::stat(first->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A fresh document with the same text, so the expected page depends on the text alone.
    Document copy(app.documents[0].editor.document.buffer.text());
    EXPECT_EQ(read(*first), printing::document_html("Untitled", copy, one_light()));

    // Printing again overwrites the same file.
    type(app.documents[0], "; printed again");
    // The same document gives the same path, so repeated printing does not pile up files.
    EXPECT_EQ(printing::prepare_print_page(app), first);
    EXPECT_NE(read(*first).find("; printed again"), std::string::npos);

    // Another document has its own page.
    app.new_file();
    auto second = printing::prepare_print_page(app);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_NE(read(*second).find("<title>Untitled 2</title>"), std::string::npos);
}

TEST_F(PrintCommand, AFolderOthersCouldReachIsRefused) {
    App& app = make();
    app.new_file();
    std::string shared = tmp_ + "/norvalen-" + std::to_string(::getuid());
    // Takes the very path that printing would use before it gets there. The mode is set in a
    // separate step because the umask may narrow what create_directories grants.
    std::filesystem::create_directories(shared);
    ::chmod(shared.c_str(), 0777);
    EXPECT_FALSE(printing::prepare_print_page(app));
    ASSERT_EQ(toast_texts().size(), 1u);
    EXPECT_EQ(toast_texts()[0], "Could not prepare printing: " + shared + " is not a private folder of this user");
    // The check comes before any writing, so no page is left in a folder that others can open.
    EXPECT_TRUE(std::filesystem::is_empty(shared));
}

}  // namespace
}  // namespace nv

/*
 * Checks that renaming on disk and the paths held in memory stay in step. The first test covers
 * the path arithmetic alone, with rebase, is_under and rebase_or_keep on plain strings. The others
 * run App::apply_rename on real files made by AppFixture, then compare document paths, zooms,
 * expanded folders and project roots, in the current tab and in parked ones. A failed rename must
 * leave that state exactly as it was.
 */
#include "app/path_rename.h"

#include <filesystem>

#include "app/documents.h"
#include "app_fixture.h"
#include "workspace/workspace.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
namespace pr = path_rename;

// A path moves only if the old base matches whole components, so "/w/ab" is not below "/w/a".
// Doubled slashes, "." and a trailing slash are tidied first: "/w//a/./f" counts as "/w/a/f" and
// becomes "/n/f". The base itself counts as being under itself, and with "/" as the base the rest
// is joined without a doubled slash.
TEST(PathRebase, WholeComponentsOnly) {
    struct Case {
        const char* path;
        const char* old_base;
        const char* new_base;
        std::optional<std::string> expected;
    } cases[] = {
        {"/w/a", "/w/a", "/w/b", "/w/b"},
        {"/w/a/x/y.rkt", "/w/a", "/w/b/a", "/w/b/a/x/y.rkt"},
        {"/w/ab/z.rkt", "/w/a", "/w/b", std::nullopt},
        {"/w/a/", "/w/a", "/w/c", "/w/c"},
        {"/w//a/./f", "/w/a", "/n", "/n/f"},
        {"/w", "/w/a", "/n", std::nullopt},
        {"/W/a/f", "/w/a", "/n", std::nullopt},  // letter case counts
        {"/w/a/f", "/", "/r", "/r/w/a/f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pr::rebase(c.path, c.old_base, c.new_base), c.expected) << c.path << " under " << c.old_base;
        // The two functions have to agree, or a caller could find a path affected and then get no
        // new one for it.
        EXPECT_EQ(pr::is_under(c.path, c.old_base), c.expected.has_value()) << c.path;
    }
    // For callers that want a path either way: one outside the base comes back as it was.
    EXPECT_EQ(pr::rebase_or_keep("/w/ab", "/w/a", "/n"), "/w/ab");
}

class PathRename : public testing::AppFixture {
protected:
    // Looks the document up by path after opening, as open_file is not asked for a result here.
    // The reference points into app.documents, so the tests read the list afresh after a rename.
    OpenDocument& open(App& app, const std::string& path) {
        app.open_file(path);
        for (auto& d : app.documents)
            if (d.path == path) return d;
        // ADD_FAILURE records the failure and carries on; the ASSERT macros cannot be used in a
        // function that returns a value.
        ADD_FAILURE() << "not opened: " << path;
        return app.documents.front();
    }
    // The current state that a rename may touch, to compare before/after.
    struct Snapshot {
        std::vector<std::optional<std::string>> paths;
        std::map<std::string, float> zooms;
        std::unordered_set<std::string> expanded;
        bool operator==(const Snapshot&) const = default;
    };
    // Collects document paths over all project tabs in tab order, but expanded folders only from
    // the current workspace, and none when no project is open.
    static Snapshot snapshot(const App& app) {
        Snapshot s;
        for (std::size_t t = 0; t < app.project_tabs.size(); ++t)
            for (const auto& d : app.tab_documents(t)) s.paths.push_back(d.path);
        s.zooms = app.zooms;
        if (app.workspace) s.expanded = app.workspace->expanded;
        return s;
    }
};

TEST_F(PathRename, RenamedFileKeepsItsDocumentAndZoom) {
    App& app = make();
    std::string a = file("a.rkt", "(a)");
    OpenDocument& doc = open(app, a);
    // Zoom is stored under the path, so a rename has to move the entry to the new key.
    app.zooms[a] = 1.5f;
    auto& buffer = doc.editor.document.buffer;
    // Inserts "x" at the start of the buffer only; the file on disk still holds "(a)". The rename
    // must neither save this edit nor drop it.
    buffer.apply_edits({Edit{"x", 0, 0}}, std::nullopt, UndoKind::Typing);  // dirty, with undo
    std::uint64_t id = doc.id;

    std::string b = root_ + "/b.rkt";
    ASSERT_TRUE(app.apply_rename(a, b));
    ASSERT_EQ(app.documents.size(), 1u);
    const OpenDocument& after = app.documents[0];
    EXPECT_EQ(after.path, b);
    // The same id shows that the document was kept, not closed and opened again from disk.
    EXPECT_EQ(after.id, id);
    EXPECT_EQ(app::document_display_name(after), "b.rkt");
    EXPECT_EQ(after.editor.document.buffer.text(), "x(a)");
    EXPECT_EQ(after.editor.document.buffer.undo_stack.size(), 1u);
    EXPECT_TRUE(app::has_unsaved_changes(after));
    // Comparing the whole map also proves that the old key is gone.
    EXPECT_EQ(app.zooms, (std::map<std::string, float>{{b, 1.5f}}));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_FALSE(fs::exists(a));
}

// Moves proj/a into proj/b while proj/ab stands beside it with a name that starts the same. Each
// kind of state has one entry that must move and one that must not.
TEST_F(PathRename, MovedFolderCarriesEverythingBelowItAndNothingBeside) {
    App& app = make();
    std::string y = file("proj/a/x/y.rkt", "(y)");
    std::string z = file("proj/ab/z.rkt", "(z)");
    std::string b = folder("proj/b");
    std::string proj = folder("proj");
    app.open_project(proj);
    ASSERT_TRUE(app.workspace);
    open(app, y);
    open(app, z);
    app.zooms[y] = 2.0f;
    app.zooms[z] = 0.5f;
    app.workspace->expanded = {workspace::path_key(proj), workspace::path_key(proj + "/a"),
                               workspace::path_key(proj + "/a/x"), workspace::path_key(proj + "/ab")};
    // Gives the tree some cached rows, so that the check after the rename can see them being
    // dropped.
    app.workspace->tree_rows.emplace();

    ASSERT_TRUE(app.apply_rename(proj + "/a", b + "/a"));
    std::string moved = b + "/a/x/y.rkt";
    EXPECT_EQ(app.documents[0].path, moved);
    EXPECT_EQ(app.documents[1].path, z);
    EXPECT_EQ(app.zooms, (std::map<std::string, float>{{moved, 2.0f}, {z, 0.5f}}));
    EXPECT_EQ(app.workspace->expanded,
              (std::unordered_set<std::string>{workspace::path_key(proj), workspace::path_key(b + "/a"),
                                               workspace::path_key(b + "/a/x"), workspace::path_key(proj + "/ab")}));
    EXPECT_FALSE(app.workspace->tree_rows);  // refreshed
    EXPECT_EQ(app.workspace->root, proj);    // the current root stays
    EXPECT_TRUE(fs::exists(moved));
}

TEST_F(PathRename, OtherProjectTabsFollowTheirFilesAndRoots) {
    App& app = make();
    std::string inner = folder("top/inner");
    std::string f = file("top/inner/f.rkt", "(f)");
    // The first tab: the inner folder as its root, with f open.
    app.open_project(inner);
    open(app, f);
    // The second (current) tab: the same file open too (folders of two
    // project tabs may overlap).
    app.open_project(folder("other"));
    app.add_document(f, "(f)");
    ASSERT_EQ(app.project_tabs.size(), 2u);
    ASSERT_EQ(app.current_project, 1u);
    // Kept only to compare addresses later; it is not read through.
    const void* old_cells = app.project_tabs[0].workspace->cells.get();

    std::string renamed = root_ + "/top/renamed";
    // The renamed folder is the root of the parked tab and lies outside the current project, so
    // the change must reach beyond the current workspace.
    ASSERT_TRUE(app.apply_rename(inner, renamed));
    EXPECT_EQ(app.documents[0].path, renamed + "/f.rkt");
    const ProjectTab& parked = app.project_tabs[0];
    EXPECT_EQ(parked.root, renamed);
    ASSERT_EQ(parked.documents.size(), 1u);
    EXPECT_EQ(parked.documents[0].path, renamed + "/f.rkt");
    ASSERT_TRUE(parked.workspace);
    EXPECT_EQ(parked.workspace->root, renamed);
    EXPECT_NE(parked.workspace->cells.get(), old_cells);  // a fresh workspace
    // The rebuilt workspace belongs to a tab that is not current, so it must not come up active.
    EXPECT_FALSE(parked.workspace->cells->active.load());
}

// The open file is known by its path below the real folder, which stays valid when only the link
// gets a new name. Following the link to its target would wrongly rewrite the document and zoom
// paths.
TEST_F(PathRename, RenamingALinkRewritesNoPath) {
    App& app = make();
    std::string target = folder("real");
    std::string f = file("real/f.rkt", "(f)");
    fs::create_directory_symlink(target, root_ + "/link");
    open(app, f);
    app.zooms[f] = 1.25f;
    Snapshot before = snapshot(app);
    ASSERT_TRUE(app.apply_rename(root_ + "/link", root_ + "/link2"));
    EXPECT_EQ(snapshot(app), before);
    // is_symlink looks at the entry itself, so this shows that the link moved and not the folder
    // behind it.
    EXPECT_TRUE(fs::is_symlink(root_ + "/link2"));
}

TEST_F(PathRename, FailuresChangeNothing) {
    App& app = make();
    std::string a = file("d/a.rkt", "(a)");
    std::string taken = file("d/taken.rkt", "(t)");
    app.open_project(folder("d"));
    open(app, a);
    app.zooms[a] = 3.0f;
    Snapshot before = snapshot(app);

    // A plain POSIX rename silently replaces an existing file, so apply_rename has to turn this
    // one down itself and say why.
    auto onto_existing = app.apply_rename(a, taken);
    ASSERT_FALSE(onto_existing);
    EXPECT_TRUE(onto_existing.error().already_exists());
    EXPECT_EQ(snapshot(app), before);
    EXPECT_EQ(fs::file_size(taken), 3u);  // not replaced

    // Here the source is what is missing. The error differs from the one above, so a caller can
    // tell the two apart.
    auto missing = app.apply_rename(root_ + "/d/none.rkt", root_ + "/d/other.rkt");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found());
    EXPECT_EQ(snapshot(app), before);
}

// Where the file system ignores letter case, the new name already resolves to the file being
// renamed and must not count as taken. canonical asks the disk for the path, so the expectation
// suits both kinds of file system.
TEST_F(PathRename, LetterCaseOnlyRenameRewritesToTheNewCase) {
    App& app = make();
    std::string a = file("Name.rkt", "(a)");
    open(app, a);
    ASSERT_TRUE(app.apply_rename(a, root_ + "/name.rkt"));
    EXPECT_EQ(app.documents[0].path, fs::canonical(root_ + "/name.rkt").string());
}

}  // namespace
}  // namespace nv

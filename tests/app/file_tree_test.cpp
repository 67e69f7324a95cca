// The file tree's logic on temp projects: row geometry and colours, edge
// auto-scroll, the drop target and spring-open of a drag, the menus, and
// what each request does to the App (moves, trash, paths, terminals).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "app/file_tree.h"
#include "app_fixture.h"
#include "kit/clipboard.h"
#include "theme/color.h"

namespace nv::sidebar {
namespace {

namespace fs = std::filesystem;

// Each depth shifts the row's parts right by 14 points, so the chevron sits at 15 + 14 * depth:
// 15, 29, and 57 at depth 3. The icon starts 9 points after the chevron's centre and is 17 wide,
// and the name starts 5 points after the icon. A guide line runs under the chevron of each
// ancestor, so depth 3 has guides at 15, 29 and 43, and depth 0 has none.
TEST(FileTreeRows, GeometryOfEachDepth) {
    struct Case {
        unsigned depth;
        float chevron, icon_left, icon_right, name;
        std::vector<float> guides;
    };
    for (const Case& c : std::vector<Case>{
             {0, 15, 24, 41, 46, {}},
             {1, 29, 38, 55, 60, {15}},
             {3, 57, 66, 83, 88, {15, 29, 43}},
         }) {
        const RowGeometry g = row_geometry(Box{{0, 100}, {300, 126}}, c.depth);
        EXPECT_FLOAT_EQ(g.chevron_center.x, c.chevron) << c.depth;
        EXPECT_FLOAT_EQ(g.chevron_center.y, 113) << c.depth;
        EXPECT_FLOAT_EQ(g.icon.min.x, c.icon_left) << c.depth;
        EXPECT_FLOAT_EQ(g.icon.max.x, c.icon_right) << c.depth;
        EXPECT_FLOAT_EQ(g.icon.max.y - g.icon.min.y, 17) << c.depth;
        EXPECT_FLOAT_EQ(g.name_x, c.name) << c.depth;
        EXPECT_EQ(g.guide_x, c.guides) << c.depth;
    }
    // A long name stops 14 points short of the right edge, clear of the
    // unsaved dot (right - 13 to right - 7).
    const RowGeometry g = row_geometry(Box{{10, 0}, {210, 26}}, 0);
    // The box starts at x = 10, so its right edge (210) and its width (200) differ. A limit taken
    // from the width would give 186 here, not 196.
    EXPECT_FLOAT_EQ(g.name_x + g.name_max_width, 196);
    EXPECT_EQ(g.dot_center, (Vec2{200, 13}));
}

TEST(FileTreeRows, ColoursOfEachState) {
    // The colours differ from each other so that a check can tell which one was picked. The last
    // one is `modified`, used for the unsaved dot and the unsaved name.
    const RowColors colors{Color::rgb(1, 1, 1),     Color::rgb(2, 2, 2),   Color::rgb(220, 220, 220),
                           Color::rgb(120, 120, 120), Color::rgb(90, 90, 90), Color::rgb(60, 80, 100),
                           Color::rgb(230, 180, 80)};
    const RowPaint clean = row_paint(colors, {});
    // A row that is neither selected nor unsaved shows its name blended 35% of the way from `name`
    // towards `mix`.
    EXPECT_EQ(clean.name, theme::lerp_color(colors.name, colors.mix, 0.35f));
    EXPECT_FALSE(clean.fill);
    EXPECT_FALSE(clean.dot);
    EXPECT_EQ(clean.guide, Color::from_unmultiplied(60, 80, 100, 160));

    // Selection wins over the unsaved colour for the name, but the dot keeps `modified`, so a
    // selected row still shows that it has unsaved text.
    const RowPaint selected_unsaved = row_paint(colors, {.selected = true, .unsaved = true});
    EXPECT_EQ(selected_unsaved.name, colors.name);
    EXPECT_EQ(selected_unsaved.dot, colors.modified);
    EXPECT_EQ(selected_unsaved.fill, colors.selected);
    EXPECT_EQ(row_paint(colors, {.unsaved = true}).name, colors.modified);

    // A drag turns off the hover fill, leaving the drop highlight to show where the pointer is.
    // The selected fill stays during a drag.
    EXPECT_EQ(row_paint(colors, {.hovered = true}).fill, colors.hover);
    EXPECT_FALSE(row_paint(colors, {.hovered = true, .drag_active = true}).fill);
    EXPECT_EQ(row_paint(colors, {.selected = true, .drag_active = true}).fill, colors.selected);

    // The dragged row is drawn at 45% opacity, and the colours are premultiplied: white becomes
    // 255 * 0.45 = 115 in each channel, and the dot's red 230 * 115 / 255 = 104 with alpha 115.
    // The guides belong to the tree rather than to the row, so they do not fade.
    const RowPaint source = row_paint(colors, {.drag_active = true, .unsaved = true, .dragged_source = true});
    EXPECT_EQ(source.icon_tint, (Color{115, 115, 115, 115}));
    EXPECT_EQ(source.chevron, (Color{41, 41, 41, 115}));
    EXPECT_EQ(source.dot, (Color{104, 81, 36, 115}));
    EXPECT_EQ(source.guide, clean.guide);
}

// The scroll amount falls off in a straight line over a band of 32 points inside each edge. On the
// edge it is 700 points a second: 0.016 s gives 11.2 and 0.05 s gives 35. A longer frame counts as
// 0.05 s, so one slow frame cannot make the list jump. The amount is positive near the top and
// negative near the bottom.
TEST(FileTreeRows, AutoScrollNearTheEdges) {
    const Box clip{{0, 100}, {200, 500}};
    struct Case {
        std::optional<Vec2> pointer;
        float dt, amount;
    };
    for (const Case& c : std::vector<Case>{
             {Vec2{50, 100}, 0.1f, 35},     // on the top edge, dt capped
             {Vec2{50, 116}, 0.05f, 17.5f},  // half-way into the band
             {Vec2{50, 132}, 0.05f, 0},      // 32 below the edge
             {Vec2{50, 300}, 0.05f, 0},
             {Vec2{50, 500}, 0.05f, -35},   // bottom edge counts as inside
             {Vec2{50, 484}, 0.05f, -17.5f},
             {Vec2{50, 100}, 0.016f, 11.2f},
             {Vec2{50, 99}, 0.05f, 0},  // above the list
             {Vec2{250, 100}, 0.05f, 0},  // beside it
             {std::nullopt, 0.05f, 0},
         })
        EXPECT_NEAR(auto_scroll_amount(clip, c.pointer, c.dt), c.amount, 1e-4)
            << (c.pointer ? c.pointer->y : -1) << " dt " << c.dt;
}

// `hover` is the timer's whole state and belongs to the caller: the folder under the pointer and
// the time the wait began. Each call compares it with the folder given now, and while the wait
// runs it returns how long until a repaint is needed. Without that repaint a pointer held still
// would never open the folder.
TEST(FileTreeDrag, SpringOpenAfterSixTenthsOnOneFolder) {
    std::optional<TreeDragHover> hover;
    SpringOutcome s = spring_open(hover, std::string("/p/a"), 10.0);
    EXPECT_FALSE(s.open);
    EXPECT_EQ(s.repaint_after, 0.6);
    // The wait began at 10.0 and ends at 10.6, so 0.25 s are left. The same folder must not
    // restart the clock.
    s = spring_open(hover, std::string("/p/a"), 10.35);
    EXPECT_FALSE(s.open);
    EXPECT_NEAR(*s.repaint_after, 0.25, 1e-9);
    // Another folder restarts the wait.
    s = spring_open(hover, std::string("/p/b"), 10.5);
    EXPECT_FALSE(s.open);
    EXPECT_EQ(hover, (TreeDragHover{"/p/b", 10.5}));
    // This is 0.59 s after the wait on /p/b began at 10.5, just short of the limit. Counted from
    // the first folder at 10.0 it would already have opened.
    EXPECT_FALSE(spring_open(hover, std::string("/p/b"), 11.09).open);
    // Now 0.625 s have passed, so the folder opens. The timer is cleared in the same call, so the
    // next frame does not ask for the opening again.
    s = spring_open(hover, std::string("/p/b"), 11.125);
    EXPECT_TRUE(s.open);
    EXPECT_FALSE(hover);
    // Leaving the rows stops the timer.
    spring_open(hover, std::string("/p/a"), 20);
    spring_open(hover, std::nullopt, 20.1);
    EXPECT_FALSE(hover);
}

// Builds a row from its path alone. The name is copied out before the path is moved into the
// entry, and that order matters because a moved-from string has no dependable content. A path
// without a slash is its own name, since npos + 1 wraps to 0.
TreeRow row(std::string path, unsigned depth, bool is_dir, bool expanded = false) {
    std::string name = path.substr(path.rfind('/') + 1);
    return TreeRow{FolderEntry{name, std::move(path), is_dir}, depth, expanded};
}

// The rows imitate a project at /p with folder a expanded and folder c collapsed. Row i is drawn
// from y = 26 * i to 26 * (i + 1).
TEST(FileTreeDrag, DropTargetsHighlightsAndSpringCandidates) {
    const std::vector<TreeRow> rows{
        row("/p/a", 0, true, true), row("/p/a/b", 1, true), row("/p/a/x.rkt", 1, false),
        row("/p/c", 0, true),       row("/p/top.rkt", 0, false),
    };
    TreeFrame frame;
    for (std::size_t i = 0; i < rows.size(); ++i)
        frame.row_rects.emplace_back(i, Box{{0, 26.0f * i}, {200, 26.0f * (i + 1)}});
    // The area begins one row height above the list because it takes in the header as well.
    const Box area{{0, -26}, {200, 400}};
    const Vec2 pointer{10, 10};
    const TreeDragPayload top{"/p/top.rkt", "top.rkt", false};
    const TreeDragPayload folder_a{"/p/a", "a", true};

    // The pointer stays at one place inside the area, and `hovered_row` alone decides which row
    // counts as hit. The lambda writes to the shared frame, so the last value stays set after the
    // call.
    auto at = [&](std::optional<std::size_t> hovered, const TreeDragPayload& payload) {
        frame.hovered_row = hovered;
        return drop_state(rows, frame, payload, pointer, area, "/p");
    };
    // A file row targets its folder; the collapsed folder's own row springs.
    DropState s = at(2, top);
    EXPECT_EQ(s.drop_target, "/p/a");
    EXPECT_FALSE(s.spring_candidate);
    // The highlight joins the folder's own row and the drawn rows below it in the tree: rows 0 to
    // 2, which is 3 * 26 = 78 points high.
    EXPECT_EQ(highlight_box(rows, frame, "/p/a", "/p", area), (Box{{0, 0}, {200, 78}}));
    s = at(3, top);
    EXPECT_EQ(s.drop_target, "/p/c");
    EXPECT_EQ(s.spring_candidate, "/p/c");
    // An expanded folder never springs (shut).
    EXPECT_FALSE(at(0, top).spring_candidate);
    // Over itself or inside itself: refused with the no-drop pointer.
    for (std::size_t i : {0u, 1u, 2u}) {
        // Row 0 is the dragged folder itself, and rows 1 and 2 lead to folders inside it. Moving a
        // folder into its own subtree is impossible, so none of them gives a drop target.
        s = at(i, folder_a);
        EXPECT_FALSE(s.drop_target) << i;
        EXPECT_TRUE(s.no_drop) << i;
    }
    // Its own folder: refused without a sign.
    s = at(4, top);
    // `target` names the folder under the pointer even when the drop is refused, while
    // `drop_target` is set for an accepted drop. Code that performs the move must read the second.
    EXPECT_EQ(s.target, "/p");
    EXPECT_FALSE(s.drop_target);
    EXPECT_FALSE(s.no_drop);
    // With no row hit but the pointer inside the area, the project folder is the target. top.rkt
    // already lives there, so this drop is refused too.
    s = at(std::nullopt, top);
    EXPECT_EQ(s.target, "/p");
    EXPECT_FALSE(s.drop_target);
    // Into the project folder from below: the header and list light up.
    s = at(std::nullopt, TreeDragPayload{"/p/a/x.rkt", "x.rkt", false});
    EXPECT_EQ(s.drop_target, "/p");
    EXPECT_EQ(highlight_box(rows, frame, "/p", "/p", area), area);
    // Outside the panel: nothing.
    frame.hovered_row.reset();
    // x = 500 is beyond the area's right edge at 200. Here even `target` is empty, unlike a
    // refused drop inside the panel.
    EXPECT_FALSE(drop_state(rows, frame, top, Vec2{500, 10}, area, "/p").target);
    // A target with no drawn rows has no highlight.
    frame.row_rects.resize(1);
    // Just row 0 is left as drawn, so /p/c, which is row 3, has no box to join, as when it is
    // scrolled out of view.
    EXPECT_FALSE(highlight_box(rows, frame, "/p/c", "/p", area));
}

TEST(FileTreeMenus, EntriesInOrderAndWhatEachPickDoes) {
    std::vector<std::string> labels;
    // A leading "|" records that the entry has a separator above it, so one list of strings checks
    // order, wording and grouping together.
    for (const MenuEntry& e : entry_menu()) labels.push_back(std::string(e.separator_before ? "|" : "") + e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"New File…", "New Folder…", "|Rename…", "Move to Trash", "|Copy Path",
                                                "Copy Relative Path", "Show in Explorer", "Open Terminal Here"}));
    labels.clear();
    for (const MenuEntry& e : folder_menu()) labels.push_back(std::string(e.separator_before ? "|" : "") + e.label);
    EXPECT_EQ(labels,
              (std::vector<std::string>{"New File…", "New Folder…", "|Show in Explorer", "Open Terminal Here"}));

    using namespace tree_action;
    struct Case {
        MenuEffect effect;
        MenuOutcome file, folder;
    };
    // f lies directly in d. Actions that need a folder therefore give /p/s for both: a folder
    // stands for itself and a file for its parent. The other actions keep the clicked path.
    const std::string f = "/p/s/x.rkt", d = "/p/s";
    for (const Case& c : std::vector<Case>{
             {MenuEffect::NewFile, TreeAction{NewFile{"/p/s"}}, TreeAction{NewFile{"/p/s"}}},
             {MenuEffect::NewFolder, TreeAction{NewFolder{"/p/s"}}, TreeAction{NewFolder{"/p/s"}}},
             {MenuEffect::Rename, TreeAction{Rename{f}}, TreeAction{Rename{d}}},
             {MenuEffect::Trash, TreeAction{Trash{f}}, TreeAction{Trash{d}}},
             {MenuEffect::CopyPath, CopyText{f}, CopyText{d}},
             {MenuEffect::CopyRelativePath, TreeAction{CopyRelativePath{f}}, TreeAction{CopyRelativePath{d}}},
             {MenuEffect::Reveal, RevealPath{f}, RevealPath{d}},
             {MenuEffect::OpenTerminal, TreeAction{OpenTerminal{"/p/s"}}, TreeAction{OpenTerminal{"/p/s"}}},
         }) {
        // Copying a path and revealing it come back as outcomes of their own. The relative path
        // stays a TreeAction, because menu_pick is given no project root to work it out from.
        EXPECT_EQ(menu_pick(c.effect, f, false), c.file) << static_cast<int>(c.effect);
        EXPECT_EQ(menu_pick(c.effect, d, true), c.folder) << static_cast<int>(c.effect);
    }
    // Copy Path of a name that is not UTF-8.
    EXPECT_EQ(menu_pick(MenuEffect::CopyPath, "/p/a\xff.rkt", false), MenuOutcome{CopyText{"/p/a\xEF\xBF\xBD.rkt"}});
}

TEST(FileTreeMenus, NamePrompts) {
    // The prompt starts with the current name as its input and keeps the full path beside it, so
    // the entry to rename is still known after the user edits the text.
    const TextPrompt r = rename_path_prompt("/p/src/main.rkt");
    EXPECT_EQ(r.kind, PromptKind::RenamePath);
    EXPECT_EQ(r.title, "Rename “main.rkt”");
    EXPECT_EQ(r.placeholder, "new name");
    EXPECT_EQ(r.input, "main.rkt");
    EXPECT_EQ(r.path, "/p/src/main.rkt");
    EXPECT_TRUE(r.focus_pending);
    // The root path has no last component, so the name is empty and the prompt is still built.
    const TextPrompt root = rename_path_prompt("/");
    EXPECT_EQ(root.title, "Rename “”");
    EXPECT_EQ(root.input, "");
}

TEST(FileTreeText, RelativePathsAndHeader) {
    const std::optional<std::string> root = "/home/u/proj";
    EXPECT_EQ(relative_path_text(root, "/home/u/proj/main.rkt"), "main.rkt");
    // Paths are compared by component after doubled slashes and "." are dropped.
    EXPECT_EQ(relative_path_text(root, "/home/u/proj//src/./lib/x.rkt"), "src/lib/x.rkt");
    // "/home/u/project" begins with the characters of "/home/u/proj" but is a different folder, so
    // the path stays absolute. A plain prefix test would cut it wrongly.
    EXPECT_EQ(relative_path_text(root, "/home/u/project/x.rkt"), "/home/u/project/x.rkt");
    EXPECT_EQ(relative_path_text(std::nullopt, "/a/b"), "/a/b");
    // Upper-casing follows Unicode and not just ASCII, and it can lengthen the text: one ß becomes
    // two letters.
    EXPECT_EQ(header_text("straße"), "STRASSE");
    EXPECT_EQ(header_text("école-ǆ"), "ÉCOLE-Ǆ");
}

class FileTreeActions : public testing::AppFixture {
protected:
    // Opens the folder as the project of a new App. Tests create their files first when the
    // project should contain them from the start.
    App& project(const std::string& dir) {
        App& app = make();
        app.open_project(folder(dir));
        return app;
    }
    // Collects just the error toasts, in the order they are stored, so that success notices do not
    // disturb the checks. It reads `app_`, so the App must have been made.
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& t : app_->toasts)
            if (t.kind == ToastKind::Error) out.push_back(t.message);
        return out;
    }
};

TEST_F(FileTreeActions, MovedOpenFileRetargetsItsTabAndIsRevealed) {
    const std::string a = file("proj/a.rkt", "(a)");
    const std::string sub = folder("proj/lib/sub");
    App& app = project("proj");
    // The file is opened before the move so that a tab holds the old path and has to follow.
    app.open_file(a);
    ASSERT_EQ(app.documents.size(), 1u);

    apply_tree_action(app, tree_action::Move{a, sub});
    // The text after `<<` is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(app.documents[0].path, sub + "/a.rkt");
    EXPECT_TRUE(fs::exists(sub + "/a.rkt"));
    EXPECT_FALSE(fs::exists(a));
    // The test expands nothing itself. lib and sub are open because the move revealed its result,
    // and a.rkt is gone from depth 0.
    const std::vector<TreeRow>& rows = tree_rows(app);
    std::vector<std::string> shown;
    for (const TreeRow& r : rows) shown.push_back(r.entry.name + ":" + std::to_string(r.depth));
    EXPECT_EQ(shown, (std::vector<std::string>{"lib:0", "sub:1", "a.rkt:2"}));
}

TEST_F(FileTreeActions, NameClashRefusesAndTouchesNothing) {
    const std::string a = file("proj/a.rkt", "outer");
    const std::string inner = file("proj/sub/a.rkt", "inner");
    App& app = project("proj");
    apply_tree_action(app, tree_action::Move{a, folder("proj/sub")});
    EXPECT_EQ(errors(), (std::vector<std::string>{"There's already a “a.rkt” in “sub”"}));
    EXPECT_TRUE(fs::exists(a));
    // Reading the text back shows that the file in the way was not overwritten; its existence
    // alone would not prove that.
    std::ifstream in(inner);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "inner");
    // A broken link counts as something in the way.
    ASSERT_EQ(::symlink("/nonexistent/target", (root_ + "/proj/sub/b.rkt").c_str()), 0);
    // A test that follows links would report nothing at the dangling link's name, and a rename
    // would then silently replace the link.
    const std::string b = file("proj/b.rkt", "b");
    apply_tree_action(app, tree_action::Move{b, folder("proj/sub")});
    EXPECT_EQ(errors().back(), "There's already a “b.rkt” in “sub”");
    EXPECT_TRUE(fs::exists(b));
}

TEST_F(FileTreeActions, RefusedDropsDoNothing) {
    const std::string a = file("proj/a/x.rkt", "x");
    App& app = project("proj");
    // A folder dropped on itself and a file dropped on the folder it is already in are both
    // ignored without a toast, unlike a name clash, which is reported.
    apply_tree_action(app, tree_action::Move{folder("proj/a"), folder("proj/a")});
    apply_tree_action(app, tree_action::Move{a, folder("proj/a")});
    EXPECT_TRUE(app.toasts.empty());
    EXPECT_TRUE(fs::exists(a));
}

TEST_F(FileTreeActions, TrashMovesTheFolderAndRefreshes) {
    ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    file("proj/gone/inner.rkt", "x");
    App& app = project("proj");
    // Lists the tree while the folder still exists, so the empty result at the end shows that no
    // earlier listing was kept.
    tree_rows(app);
    const std::string gone = root_ + "/proj/gone";
    apply_tree_action(app, tree_action::Trash{gone});
    ASSERT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{"Moved “gone” to the Trash"}));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(tree_rows(app).empty());
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(FileTreeActions, RefusedTrashKeepsTheEntry) {
    App& app = project("proj");
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    // /dev/shm is normally a file system of its own, so an entry there cannot simply be renamed
    // into the user's trash. The process id keeps test runs at the same time apart.
    const std::string shm = "/dev/shm/nv-tree-trash-" + std::to_string(::getpid());
    std::ofstream(shm) << "keep";
    apply_tree_action(app, tree_action::Trash{shm});
    // The result is noted before the file is removed, and the removal comes before the ASSERT,
    // which would leave the test early and the file behind.
    const bool kept = fs::exists(shm);
    fs::remove(shm);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(errors()[0].starts_with("Could not move to Trash: ")) << errors()[0];
    EXPECT_TRUE(kept);
}

TEST_F(FileTreeActions, CopyRelativePathPutsTheProjectRelativeText) {
    const std::string x = file("proj/src/lib/x.rkt", "x");
    App& app = project("proj");
    apply_tree_action(app, tree_action::CopyRelativePath{x});
    EXPECT_EQ(clipboard::text(), "src/lib/x.rkt");
    // top.rkt was never created: the relative path is worked out from the text, so the entry need
    // not exist.
    apply_tree_action(app, tree_action::CopyRelativePath{root_ + "/proj/top.rkt"});
    EXPECT_EQ(clipboard::text(), "top.rkt");
    EXPECT_TRUE(app.toasts.empty());
}

TEST_F(FileTreeActions, OpenTerminalHereOpensTheBottomDock) {
    const std::string sub = folder("proj/sub");
    App& app = project("proj");
    DockState& bottom = app.layout.dock_at(DockSide::Bottom);
    // The dock is closed first, so finding it open later shows that the action opened it.
    bottom.open = false;
    const std::size_t before = app.terminals.tabs.size();
    apply_tree_action(app, tree_action::OpenTerminal{sub});
    ASSERT_EQ(app.terminals.tabs.size(), before + 1) << (app.toasts.empty() ? "" : app.toasts.back().message);
    const TerminalTab& t = app.terminals.tabs.back();
    EXPECT_TRUE(t.focus_requested);
    EXPECT_TRUE(bottom.open);
    // The index is checked before it is used, because reading past the end of `items` would be
    // undefined. The dock item and the tab are tied together by the terminal's id.
    ASSERT_LT(bottom.active, bottom.items.size());
    EXPECT_EQ(bottom.items[bottom.active], (PanelItem{PanelItem::Kind::Terminal, t.id}));
}

TEST_F(FileTreeActions, PromptsReplaceTheOverlay) {
    App& app = project("proj");
    app.overlay = overlays::About{};
    apply_tree_action(app, tree_action::Rename{root_ + "/proj/main.rkt"});
    // This must stop the test on failure, since std::get throws when the overlay holds another
    // type.
    ASSERT_TRUE(std::holds_alternative<TextPrompt>(app.overlay));
    EXPECT_EQ(std::get<TextPrompt>(app.overlay).title, "Rename “main.rkt”");
    apply_tree_action(app, tree_action::NewFile{root_ + "/proj"});
    EXPECT_EQ(std::get<TextPrompt>(app.overlay).placeholder, "name.rkt");
    apply_tree_action(app, tree_action::NewFolder{root_ + "/proj"});
    EXPECT_EQ(std::get<TextPrompt>(app.overlay).placeholder, "folder name");
}

TEST_F(FileTreeActions, FrameRequestsToggleAndOpen) {
    const std::string x = file("proj/a/x.rkt", "x");
    const std::string fifo = root_ + "/proj/pipe.rkt";
    // Opening a FIFO for reading normally blocks until a writer appears, and this one has no
    // writer.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    App& app = project("proj");
    TreeFrame frame;
    // A frame only records what the user asked for, and apply_tree_frame carries it out. This
    // toggle expands the collapsed folder a.
    frame.toggle_request = root_ + "/proj/a";
    apply_tree_frame(app, std::move(frame));
    // a and x.rkt: listings leave FIFOs out, and opening one is refused anyway.
    EXPECT_EQ(tree_rows(app).size(), 2u);

    // A click on a file opens it once; a FIFO is refused at once.
    for (int i = 0; i < 2; ++i) {
        // The second pass asks for a file that already has a tab, so the number of documents must
        // stay at one.
        TreeFrame open;
        open.open_request = x;
        apply_tree_frame(app, std::move(open));
    }
    EXPECT_EQ(app.documents.size(), 1u);
    const auto started = std::chrono::steady_clock::now();
    TreeFrame pipe;
    pipe.open_request = fifo;
    apply_tree_frame(app, std::move(pipe));
    // The refusal has to come before any blocking open, which would freeze the interface thread.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(app.documents.size(), 1u);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(errors()[0].starts_with("Could not open " + fifo + ": ")) << errors()[0];
}

}  // namespace
}  // namespace nv::sidebar

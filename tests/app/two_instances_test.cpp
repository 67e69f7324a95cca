// Two running instances on one configuration folder: neither's save may
// undo what the other wrote.

#include <fmt/format.h>

#include "app_fixture.h"
#include "config/recovery.h"

namespace nv {
namespace {

class TwoInstances : public testing::AppFixture {
protected:
    // Builds another App on the same configuration folder and GUI context as make(). Tests create
    // both before changing anything, so each starts from the same stored state.
    std::unique_ptr<App> second() {
        CreationContext ctx;
        ctx.gui = &gui_;
        return App::create(std::move(ctx), {}, config_);
    }
};

TEST_F(TwoInstances, SettingsSavesKeepTheOtherInstancesChanges) {
    App& a = make();
    auto b = second();
    ASSERT_FALSE(b->settings.vim_mode);

    a.settings.vim_mode = true;
    a.schedule_settings_save();
    a.on_exit();
    // This instance loaded its settings before the other one saved, so its own vim_mode is still
    // false. Its save must write only the key it changed, or it would reset vim_mode on disk.
    b->settings.autosave = true;
    b->schedule_settings_save();
    b->on_exit();
    // Reading the file again shows what was really stored, not what either instance holds in
    // memory.
    Settings on_disk = recovery::load_settings_from(config_ + "/settings.json");
    EXPECT_TRUE(on_disk.vim_mode);
    EXPECT_TRUE(on_disk.autosave);

    // When both change one key, the later save wins, whoever made it.
    b->settings.vim_mode = true;
    b->schedule_settings_save();
    b->on_exit();
    a.settings.vim_mode = false;
    a.schedule_settings_save();
    a.on_exit();
    on_disk = recovery::load_settings_from(config_ + "/settings.json");
    EXPECT_FALSE(on_disk.vim_mode);
    // The second instance turned autosave on, and the first one's later save must not take it
    // back.
    EXPECT_TRUE(on_disk.autosave);
}

TEST_F(TwoInstances, RecentListsMergeNewestFirst) {
    App& a = make();
    auto b = second();
    const std::string fa = file("a.rkt", "#lang racket\n");
    const std::string fb = file("b.rkt", "#lang racket\n");
    const std::string both = file("both.rkt", "#lang racket\n");
    // The last argument is the time of use. This file is remembered at 100 here and at 300 by the
    // other instance; the merge keeps one entry with the later time, which puts it first.
    Recents::remember_at(a.recents.files, both, 100);
    Recents::remember_at(a.recents.files, fa, 200);
    (void)a.recents.save();
    Recents::remember_at(b->recents.files, both, 300);
    Recents::remember_at(b->recents.files, fb, 250);
    (void)b->recents.save();

    std::vector<std::string> paths;
    for (const auto& r : Recents::load_from(config_ + "/recent.json").files) paths.push_back(r.path);
    // Sorted by time the list is 300, 250, 200, although the entries came from two separate saves.
    EXPECT_EQ(paths, (std::vector<std::string>{both, fb, fa}));

    // The cap holds over the merged list.
    for (int i = 0; i < 30; ++i) Recents::remember_at(a.recents.files, fmt::format("/x/{}.rkt", i), 1000 + i);
    (void)a.recents.save();
    // Thirty new entries join the three already on disk, and the saved file still holds exactly
    // the maximum.
    EXPECT_EQ(Recents::load_from(config_ + "/recent.json").files.size(), Recents::max_entries);
}

}  // namespace
}  // namespace nv

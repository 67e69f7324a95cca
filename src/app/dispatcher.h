#pragma once

// Carrying out the named commands: App::run_command (declared in app.h,
// defined in dispatcher.cpp) with the What's New gate, the read-only guard
// and the Racket hand-over, and the command table (declared in commands.h),
// whose rows carry each command's handler.

#include <functional>
#include <optional>
#include <string>

#include "app/commands.h"
#include "platform/dialogs.h"

namespace nv {

class App;

// What the dispatcher reaches outside the App's own state.
struct CommandHooks {
    // The Racket tool panels' handler of their commands; while none is
    // installed those commands do nothing.
    std::function<void(App&, Command)> racket;
    // Shows a file in the file manager; platform::reveal when unset.
    std::function<void(const std::string&)> reveal;
};

namespace dispatch {

// The dialog of OpenFile: several files, "Racket" and "All files",
// starting in the project folder when one is open.
platform::dialogs::Options open_file_dialog(const std::optional<std::string>& project_root);
// The dialog of OpenFolder, without a start folder.
platform::dialogs::Options open_folder_dialog();
// The dialog of InsertImage: one file, "Images", no start folder.
platform::dialogs::Options insert_image_dialog();

}  // namespace dispatch
}  // namespace nv

// The release notes shown on the What's New page, one record per release.

#include <array>

#include "ui/whats_new.h"

namespace nv::whats_new {

namespace {

// Holds the text of the What's New page as a constant table, newest release first, which
// releases() hands out as a read-only view. A new release goes at the front, and the array size
// must grow with it: one record too many does not compile, while a size set too high adds blank
// records at the end that releases() still counts. The notes use Markdown marks for bold, lists,
// headings, code and links. Neighbouring string literals are joined with nothing between them, so
// a line broken in mid-sentence must keep its space, as in "kept and you " before "choose", and a
// finished list item its \n.
constexpr std::array<Release, 16> kReleases = {{
    {"1.0.0-beta.16",
     "- **Files changed on disk.** When a file you are editing changes on disk, your edits are kept and you "
     "choose which version stays; nothing is reloaded over unsaved work.\n"
     "- **Big files.** Opening, scrolling and searching files with hundreds of thousands of lines is much "
     "faster.\n"
     "- **Editing.** Fixes for multiple carets, undo after paste and indentation of `cond` clauses.\n"
     "- **Running programs.** Output arrives in order even when a program prints a lot, and `Break` stops "
     "loops promptly.\n"
     "- **Visualizer and terminal.** The visualizer keeps its zoom between runs; the terminal handles wide "
     "characters.\n"
     "- **Update verification.** Downloaded updates are checked against their signature before they are "
     "installed."},
    {"1.0.0-beta.15",
     "- Tests that hit an error now count as failed instead of being skipped.\n"
     "- Typing a closing bracket over an automatically inserted one no longer doubles it."},
    {"1.0.0-beta.14",
     "- **Problems list.** A new panel lists every error and warning of the open files; `F8` jumps to the "
     "next one.\n"
     "- **Reindent with Style Guide** formats a file the way the Racket style guide suggests.\n"
     "- The caret stays in the code when you press Run.\n"
     "- Typing a bracket with text selected wraps the selection.\n"
     "- A new setting, **Match closing brackets**, turns the automatic closing brackets off.\n"
     "- Saving a file that was moved or renamed outside the program asks where to save it."},
    {"1.0.0-beta.13",
     "- No work is lost when quitting on macOS while a save is still running.\n"
     "- Updates are signed, and an update whose signature does not match is refused.\n"
     "- Saving writes a temporary file first, so a full disk never leaves a half-written file.\n"
     "- The connection to Racket recovers when the Racket process is restarted."},
    {"1.0.0-beta.12",
     "- Move files and folders by dragging them in the file tree.\n"
     "- Language settings are applied each time you press Run.\n"
     "- Indentation follows `define`-like forms of your own macros."},
    {"1.0.0-beta.11", "- The macOS application is now signed and notarised."},
    {"1.0.0-beta.10",
     "- This page: the **What's New** tab opens after every update.\n"
     "- The visualizer draws lists as boxes and arrows.\n"
     "- The visualizer follows the selected expression."},
    {"1.0.0-beta.9",
     "- The visualizer animates each step of a program.\n"
     "- Errors are held back while you type and shown when you pause.\n"
     "- **New Folder** in the file tree and the File menu.\n"
     "- New files start in the language of the last file you used.\n"
     "- The stepper highlights the expression that is reduced next."},
    {"1.0.0-beta.8",
     "Hover over a value in the visualizer to see it in full, with its type and where it was made."},
    {"1.0.0-beta.7",
     "The visualizer grew up in this release:\n\n"
     "- Structures show their field names.\n"
     "- Vectors and hash tables are drawn as tables.\n"
     "- Shared values are drawn once, with arrows to each use.\n"
     "- Large values fold and unfold with a click."},
    {"1.0.0-beta.6",
     "This is the first release delivered by the automatic updater: if you are reading this after an update, "
     "it works."},
    {"1.0.0-beta.5",
     "**Automatic updates.** The program checks for new releases once a day and installs them when you "
     "restart, if you agree.\n\n"
     "**Memory limit.** Programs that use too much memory are stopped with a clear message instead of "
     "slowing the whole computer down; the limit is in Settings."},
    {"1.0.0-beta.4",
     "**Vim mode.** Turn on Vim key bindings in Settings; `Esc`, motions, operators and the command line "
     "work as you expect.\n\n"
     "**Visualizer.** Run a program with the visualizer to watch its values as it runs.\n\n"
     "**Editor.**\n"
     "- Multiple carets with Ctrl+click.\n"
     "- Rainbow brackets.\n"
     "- Indent guides.\n"
     "- Find and replace with regular expressions.\n"
     "- Completion of names from the file and the language.\n"
     "- Go to definition.\n"
     "- Comment out with `#;` or with a box."},
    {"1.0.0-beta.3",
     "On Windows and Linux the program steps down to another renderer when the graphics driver cannot run "
     "the first one, so it starts on more machines."},
    {"1.0.0-beta.2",
     "On Windows the program falls back to software rendering when Direct3D is unavailable."},
    {"1.0.0-beta.1",
     "Welcome to the first beta of **Norvalen**, an editor for Racket that starts fast and stays out of "
     "your way. Open a folder, write some code and press Run.\n\n"
     "## Things to try\n"
     "- Run a program with Ctrl+R and play with it in the Interactions panel.\n"
     "- Open the command palette with Ctrl+Shift+P.\n"
     "- Check Syntax shows where every name is bound.\n\n"
     "## Known limitations\n"
     "- Printing is basic.\n"
     "- Some DrRacket tools are not there yet.\n\n"
     "## Reporting a problem\n"
     "Use **Report a Problem…** in the App menu, or write to us on the "
     "[issue tracker](https://norvalen.ovrel.dev/issues)."},
}};

}  // namespace

// The span points straight at the table, which lives as long as the program, so callers may keep
// it and need not copy the records. Its length is the array's declared size, 16, and index 0 is
// the newest release. Nothing here sorts or compares versions: the order callers see is the order
// in which the records are written.
std::span<const Release> releases() { return kReleases; }

}  // namespace nv::whats_new

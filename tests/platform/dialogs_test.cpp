/*
 * Checks how file dialogs are run through zenity or kdialog: the argument list built for each
 * program, the reading of what it prints, and the meaning of its exit code. Arguments and output
 * are first tested as plain values, then through an injected runner, and lastly with a real child
 * process, a stub script found on PATH. The helpers restore the environment and remove folders
 * when a test ends.
 */
#include "platform/dialogs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace nv::platform::dialogs {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

struct TempDir {
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so it needs a writable string rather than a
        // literal.
        std::string tmpl = (fs::temp_directory_path() / "nv-dialogs-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

struct EnvVar {
    EnvVar(const char* name, const std::string& value) : name(name) {
        if (const char* old = std::getenv(name)) saved = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was not set is unset again rather than left empty, since programs can tell
    // the two apart.
    ~EnvVar() { saved ? ::setenv(name, saved->c_str(), 1) : ::unsetenv(name); }
    const char* name;
    std::optional<std::string> saved;
};

Options racket_options(std::optional<std::string> start = std::nullopt) {
    return Options{"Open File", {{"Racket", {"rkt", "scm"}}, {"All files", {"*"}}}, std::move(start), std::nullopt};
}

TEST(Dialogs, CommandLinesOfBothPrograms) {
    struct Case {
        Tool tool;
        Kind kind;
        Options options;
        Argv argv;
    };
    // The start folder "/p" becomes "/p/" for zenity, which marks it as a folder to open and not a
    // file to select. With a suggested name both programs get the joined "/p/a.rkt".
    const Case cases[] = {
        {Tool::Zenity, Kind::OpenMany, racket_options("/p"),
         {"zenity", "--file-selection", "--title=Open File", "--multiple", "--separator=\n", "--filename=/p/",
          "--file-filter=Racket | *.rkt *.scm", "--file-filter=All files | *"}},
        {Tool::Zenity, Kind::Save, Options{"Save As", {}, "/p", "a.rkt"},
         {"zenity", "--file-selection", "--title=Save As", "--save", "--confirm-overwrite", "--filename=/p/a.rkt"}},
        // Folder dialogs take no filters even when given some.
        {Tool::Zenity, Kind::Folder, racket_options(),
         {"zenity", "--file-selection", "--title=Open File", "--directory"}},
        {Tool::Kdialog, Kind::OpenMany, racket_options("/p"),
         {"kdialog", "--title", "Open File", "--getopenfilename", "/p", "*.rkt *.scm|Racket\n*|All files", "--multiple",
          "--separate-output"}},
        {Tool::Kdialog, Kind::Folder, Options{"", {}, "/p", {}}, {"kdialog", "--getexistingdirectory", "/p"}},
        {Tool::Kdialog, Kind::Save, Options{"", {}, "/p", "a.rkt"}, {"kdialog", "--getsavefilename", "/p/a.rkt"}},
    };
    for (const auto& c : cases) EXPECT_EQ(command_line(c.tool, c.kind, c.options), c.argv);

    // A relative start folder is made absolute: it can never read as an option.
    auto argv = command_line(Tool::Kdialog, Kind::OpenOne, Options{"", {}, "-rf", {}});
    // An empty title adds no arguments, so the path comes third, after the program and its mode.
    EXPECT_EQ(argv[2], (fs::current_path() / "-rf").string());
}

TEST(Dialogs, OutputParsing) {
    EXPECT_EQ(parse_output(Kind::OpenMany, "/a b/x.rkt\n/y.rkt\n\n"), (Argv{"/a b/x.rkt", "/y.rkt"}));
    // A single path keeps everything but the final line break.
    EXPECT_EQ(parse_output(Kind::OpenOne, " /odd name \n"), Argv{" /odd name "});
    EXPECT_TRUE(parse_output(Kind::Folder, "").empty());
    // Blank lines are skipped when many paths are read, so a lone line break means nothing was
    // chosen.
    EXPECT_TRUE(parse_output(Kind::OpenMany, "\n").empty());
}

TEST(Dialogs, InjectedRunnerDecidesTheOutcome) {
    // The runner holds these by reference: each later step changes the exit code or the output and
    // calls again without installing a new runner.
    Argv seen;
    int exit_code = 0;
    std::string printed;
    set_runner_for_tests(
        [&](const Argv& argv) -> Result<RunOutput> {
            seen = argv;
            return RunOutput{exit_code, printed};
        },
        Tool::Kdialog);
    printed = "/home/u/proj\n";
    auto folder = pick_folder(Options{"Open Folder", {}, {}, {}});
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, "/home/u/proj");
    EXPECT_EQ(seen.front(), "kdialog");

    // A cancel is a success with nothing in it: the result holds a value, and that value is an
    // empty optional or an empty list.
    exit_code = 1;  // cancelled
    auto cancelled = open_file(racket_options());
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(*cancelled);
    auto none = open_files(racket_options());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    exit_code = 255;  // no display, say: an error, not a quiet cancel
    auto failed = save_file(racket_options());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "The file dialog could not be shown (kdialog ended with code 255).");
    // The runner refers to this test's locals, so it must be gone before they are.
    set_runner_for_tests({});
}

TEST(Dialogs, RealChildFoundOnPath) {
    TempDir bin;
    const std::string args_file = bin.path + "/args";
    {
        std::ofstream stub(bin.path + "/zenity");
        // The stub saves its arguments with a bar after each, prints two paths, and writes to
        // standard error, which must not turn up among the paths.
        stub << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << args_file << "'\nprintf '/a b/one.rkt\\n/two.rkt\\n'\n"
             << "echo noise >&2\n";
    }
    ::chmod((bin.path + "/zenity").c_str(), 0755);
    // The stub's folder comes first, so it is found ahead of an installed zenity. Both variables
    // are restored before the folder is removed, as they were declared after it.
    EnvVar path("PATH", bin.path + ":/usr/bin:/bin");
    EnvVar desktop("XDG_CURRENT_DESKTOP", "GNOME");

    auto files = open_files(racket_options());
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(*files, (Argv{"/a b/one.rkt", "/two.rkt"}));
    std::ifstream in(args_file);
    std::stringstream got;
    got << in.rdbuf();
    // Each argument arrived whole: no shell split the filter texts.
    EXPECT_EQ(got.str(),
              "--file-selection|--title=Open File|--multiple|--separator=\n|--file-filter=Racket | *.rkt *.scm|"
              "--file-filter=All files | *|");
}

TEST(Dialogs, NoDialogProgramIsAnError) {
    TempDir empty;
    // PATH names only an empty folder, so neither program can be found, whatever is installed.
    EnvVar path("PATH", empty.path);
    auto r = open_file(racket_options());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kNoDialogProgram);
}

}  // namespace
}  // namespace nv::platform::dialogs

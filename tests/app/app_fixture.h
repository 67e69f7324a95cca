#pragma once

// An App built without a window: a fake GUI clock, a private configuration
// folder and helpers to make files and edit documents.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"

namespace nv::testing {

// The GUI as the App sees it; worker threads may ask for repaints.
class FakeGui final : public GuiLink {
public:
    double time = 100.0;
    std::atomic<int> repaints{0};
    double now() const override { return time; }
    void request_repaint() override { ++repaints; }
    void request_repaint_after(double s) override {
        std::lock_guard lock(mu);
        delayed.push_back(s);
    }
    std::vector<double> take_delayed() {
        std::lock_guard lock(mu);
        return std::exchange(delayed, {});
    }

private:
    std::mutex mu;
    std::vector<double> delayed;
};

// Copies the backend scripts that ctest's backend_seed compiled (see
// tests/racket/backend_seed.cpp) into `cache`/norvalen, sources before their
// compiled files so that raco finds the compiled ones up to date. Without a
// seed the App compiles its own, only slower.
inline void copy_backend_seed(const std::string& cache) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path seed = fs::path(NV_BINARY_DIR) / "backend-seed" / "norvalen";
    for (const auto& entry : fs::directory_iterator(seed, ec)) {
        if (!entry.is_directory() || !entry.path().filename().string().starts_with("racket-")) continue;
        const fs::path dest = fs::path(cache) / "norvalen" / entry.path().filename();
        fs::create_directories(dest, ec);
        fs::permissions(dest, fs::perms::owner_all, ec);
        for (const auto& f : fs::directory_iterator(entry.path(), ec))
            if (f.is_regular_file()) fs::copy_file(f.path(), dest / f.path().filename(), ec);
        fs::copy(entry.path() / "compiled", dest / "compiled", fs::copy_options::recursive, ec);
    }
}

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "nv-app-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        config_ = root_ + "/config";
        std::filesystem::create_directories(config_);
        ::setenv("NORVALEN_CONFIG_DIR", config_.c_str(), 1);
        // The first frame installs the Racket scripts under the cache folder.
        ::setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
        copy_backend_seed(root_ + "/cache");
        ::unsetenv("NORVALEN_AUTOMATION");
    }
    void TearDown() override {
        app_.reset();
        ::unsetenv("NORVALEN_CONFIG_DIR");
        ::unsetenv("XDG_CACHE_HOME");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    App& make(std::vector<std::string> paths = {}) {
        CreationContext ctx;
        ctx.gui = &gui_;
        app_ = App::create(std::move(ctx), std::move(paths), config_);
        return *app_;
    }

    // A file below the test folder; its folders are made.
    std::string file(const std::string& name, std::string_view contents) {
        std::string p = root_ + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << contents;
        return std::filesystem::canonical(p).string();
    }
    std::string folder(const std::string& name) {
        std::string p = root_ + "/" + name;
        std::filesystem::create_directories(p);
        return std::filesystem::canonical(p).string();
    }

    static void type(OpenDocument& doc, std::string_view text) {
        auto& b = doc.editor.document.buffer;
        b.apply_edits({Edit{std::string(text), b.len_chars(), b.len_chars()}}, std::nullopt, UndoKind::Other);
    }
    static std::string text_of(const OpenDocument& doc) { return doc.editor.document.buffer.text(); }

    std::vector<std::string> toast_texts() const {
        std::vector<std::string> out;
        for (const auto& t : app_->toasts) out.push_back(t.message);
        return out;
    }

    FakeGui gui_;
    std::unique_ptr<App> app_;
    std::string root_, config_;
};

}  // namespace nv::testing

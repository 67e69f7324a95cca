#pragma once

// A real App in a private configuration folder, with documents opened from
// files in a private work folder, for the save and close tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/app.h"
#include "app/text_codec.h"
#include "racket/metadata_header.h"

namespace nv::save_test {

namespace fs = std::filesystem;

class FakeGui final : public GuiLink {
public:
    double time = 10.0;
    int repaints = 0;
    std::vector<double> delayed;
    double now() const override { return time; }
    void request_repaint() override { ++repaints; }
    void request_repaint_after(double s) override { delayed.push_back(s); }
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A WXME writer standing in for the language server: each request is kept
// with its sender, and the test answers it (writing the private file as
// the server would) when it likes.
struct FakeWxmeServer {
    struct Call {
        std::string path, text;
        ImageMap pictures;
        Sender<WxmeAnswer> answer;
    };
    std::vector<Call> calls;

    void install(App& app) {
        app.saves.wxme_writer = [this](const std::string& path, const std::string& text, const ImageMap& pictures)
            -> Result<Receiver<WxmeAnswer>> {
            auto [tx, rx] = make_channel<WxmeAnswer>(1);
            calls.push_back(Call{path, text, pictures, std::move(tx)});
            return std::move(rx);
        };
    }
    // Writes the call's text into its private file and reports success.
    void succeed(std::size_t i) {
        write_file(calls[i].path, "WXME:" + calls[i].text);
        WxmeAnswer ok;
        calls[i].answer.try_send(ok);
    }
    void fail(std::size_t i, std::string text) {
        WxmeAnswer bad = std::unexpected(std::move(text));
        calls[i].answer.try_send(bad);
    }
};

class SaveFixture : public ::testing::Test {
protected:
    SaveFixture() {
        char cfg[] = "/tmp/nv-saves-cfg-XXXXXX";
        config_dir = ::mkdtemp(cfg);
        char work[] = "/tmp/nv-saves-work-XXXXXX";
        dir = fs::canonical(::mkdtemp(work)).string();
        ::setenv("NORVALEN_CONFIG_DIR", config_dir.c_str(), 1);
        CreationContext ctx;
        ctx.gui = &gui;
        app = App::create(std::move(ctx), {}, config_dir);
        app->toasts.clear();
        app->documents.clear();
        app->saves.dialog_override = [this](const std::string& name, const std::optional<std::string>&) {
            dialog_names.push_back(name);
            return dialog_answer;
        };
    }
    ~SaveFixture() override {
        app.reset();
        ::unsetenv("NORVALEN_CONFIG_DIR");
        std::error_code ec;
        for (const auto& d : {dir, config_dir}) {
            fs::permissions(d, fs::perms::owner_all, ec);
            fs::remove_all(d, ec);
        }
    }

    std::string file(const std::string& name) const { return dir + "/" + name; }

    // Opens `path` as the file-opening code does: decoded text, its format,
    // the fingerprint of what was read and the metadata header.
    std::size_t open(const std::string& path) {
        const std::string bytes = read_file(path);
        DecodedText decoded = file_safety::decode_text(bytes);
        ParsedHeader header = lang::parse_metadata_header(decoded.text);
        std::size_t i = add(path, header.header.empty() ? decoded.text : header.body);
        OpenDocument& d = app->documents[i];
        d.text_format = decoded.format;
        d.load_fingerprint = file_safety::file_fingerprint(path).value();
        d.metadata_header = header.header;
        if (!header.header.empty()) {
            d.language = header.language;
            d.teaching_settings = header.settings;
        }
        return i;
    }
    std::size_t add(std::optional<std::string> path, const std::string& text) {
        const uint64_t id = app->next_document_id++;
        app->documents.push_back(OpenDocument{.editor = EditorView(text, static_cast<uint32_t>(id)),
                                              .path = std::move(path),
                                              .id = id});
        return app->documents.size() - 1;
    }
    // Types `text` at the end of document i.
    void type(std::size_t i, const std::string& text) {
        Buffer& b = app->documents[i].editor.document.buffer;
        const uint64_t end = b.len_chars();
        b.apply_edits({Edit{text, end, end}}, std::nullopt, UndoKind::Other);
    }
    bool dirty(std::size_t i) const { return app::has_unsaved_changes(app->documents[i]); }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& t : app->toasts) out.push_back(t.message);
        return out;
    }
    std::string last_message() const { return app->toasts.empty() ? std::string() : app->toasts.back().message; }
    // Names in the work folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    FakeGui gui;
    std::string config_dir, dir;
    std::unique_ptr<App> app;
    std::optional<std::string> dialog_answer;
    std::vector<std::string> dialog_names;
};

}  // namespace nv::save_test

#pragma once

// An App whose Racket backend is brought up for real: the scripts are
// installed and compiled under the test folder, and runners are real
// `racket runner.rkt` children.

#include <chrono>
#include <thread>

#include "app_fixture.h"

namespace nv::testing {

class RacketRunFixture : public AppFixture {
protected:
    // Frames until `done` holds, at most two minutes.
    template <class Done>
    bool frames_until(App& app, Done done) {
        using namespace std::chrono_literals;
        for (auto deadline = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < deadline;) {
            app.logic(++frames_);
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // An App with the backend up and `text` open as a saved file.
    App& make_with_file(const std::string& name, std::string_view text) {
        App& app = make({file(name, text)});
        EXPECT_TRUE(frames_until(app, [&] { return app.racket.scripts_settled() && app.racket.racket_version; }));
        return app;
    }
    static int runner_pid(DocRunner& r) { return r.process().parts().child->child.pid(); }
    static int process_pid(RunnerProcess& p) { return p.parts().child->child.pid(); }
    uint64_t frames_ = 0;
};

}  // namespace nv::testing

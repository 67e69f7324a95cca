#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "racket/chunk.h"
#include "racket/run_event.h"
#include "racket/run_event_reader.h"
#include "visualizer/recording.h"

namespace nv::visualizer {
namespace {

// A recording of a real run, replayed line by line as the runner's reader
// thread and the pump take it: a linked chain of structs is built, then
// (fact 3) runs.
TEST(VizReplay, RecordedRunRebuildsIntoARecording) {
    std::ifstream in(std::string(NV_SOURCE_DIR) + "/tests/visualizer/fixtures/chain_and_fact.jsonl");
    ASSERT_TRUE(in);
    ChunkAssembler chunks;
    RunEventReader events;
    VizRecording rec;
    std::string line;
    while (std::getline(in, line)) {
        auto outcome = chunks.push_line(line);
        ASSERT_EQ(outcome.kind, LineOutcome::Kind::message) << outcome.text;
        auto event = events.read(std::move(outcome.value));
        ASSERT_TRUE(event) << event.error();
        if (auto* s = std::get_if<run_event::VizStepEvent>(&*event)) record_step(rec, std::move(*s->step));
        if (auto* e = std::get_if<run_event::VizEnd>(&*event)) {
            rec.finished = true;
            rec.truncated = e->truncated;
        }
    }
    ASSERT_EQ(rec.steps.size(), 29u);
    EXPECT_TRUE(rec.finished);
    for (std::size_t i = 0; i < rec.steps.size(); ++i) EXPECT_EQ(rec.steps[i].index, i);
    EXPECT_EQ(rec.steps.back().kind, "end");
    // The chain's head as of its last return: node 3 -> 2 -> 1 -> #false.
    const VizStep& built = rec.steps[12];
    ASSERT_TRUE(built.value);
    const auto* head = rec.object_at(std::get<VizObjectRef>(*built.value).id, 12);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->name, "node");
    EXPECT_EQ(rec.link_fields(*head), (std::vector<std::uint64_t>{1}));
    std::size_t length = 0;
    for (const VizObject* o = head; o; ++length) {
        const auto* next = std::get_if<VizObjectRef>(&o->fields[1].second);
        o = next ? rec.object_at(next->id, 12) : nullptr;
    }
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(rec.object_at(std::get<VizObjectRef>(*built.value).id, 11), nullptr);
    // Frames that did not change between steps are held once.
    EXPECT_EQ(rec.steps[4].frames[0], rec.steps[3].frames[0]);
    EXPECT_EQ(rec.depths[8], 4u);
    ASSERT_EQ(rec.results.size(), 1u);
    EXPECT_EQ(rec.results[0].second, VizRef(VizPrimRef{"6", "num"}));
    EXPECT_EQ(rec.steps.back().output, "6\n");
}

}  // namespace
}  // namespace nv::visualizer

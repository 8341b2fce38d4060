// Records handed between the reading and the building thread: every field
// arrives as it was read (an empty text is not an absent one), in order,
// and a builder that gives up releases a reader waiting for room.
#include "code_graph/record_pipe.h"

#include <gtest/gtest.h>

#include <thread>

namespace tarvo::code_graph {
namespace {

std::string shown(const std::optional<std::string_view>& text) { return text ? "'" + std::string(*text) + "'" : "-"; }

// Writes down what arrives, one line per record.
struct Seen final : RecordVisitor {
  void list_opened(int list) override { lines.push_back("list " + std::to_string(list)); }
  void node(const NodeFields& n) override {
    lines.push_back("node " + shown(n.id) + shown(n.label) + shown(n.community_name) + shown(n.file_type) +
                    shown(n.source_file) + shown(n.source_location) + " " + std::to_string(n.community));
  }
  void nodes_done() override { lines.push_back("nodes done"); }
  void link(int list, const LinkFields& l) override {
    lines.push_back("link " + std::to_string(list) + " " + shown(l.source) + shown(l.target) + shown(l.relation) +
                    shown(l.confidence));
  }
  std::vector<std::string> lines;
};

TEST(RecordPipe, RecordsArriveWholeAndInOrder) {
  RecordPipe pipe;
  std::thread reader([&] {
    RecordSink& sink = pipe.sink();
    sink.list_opened(0);
    RawNode node{"", "Label", -7, std::nullopt, "code", "a/b.py", "L3"};
    for (int k = 0; k < 20'000; ++k) sink.node(node);  // several batches
    sink.nodes_done();
    RawLink link{"x", std::string(300'000, 'y'), std::nullopt, ""};  // one record larger than a batch
    sink.link(2, link);
    pipe.close();
  });
  Seen seen;
  while (pipe.replay_next(seen)) {
  }
  reader.join();
  ASSERT_EQ(seen.lines.size(), 20'003u);
  EXPECT_EQ(seen.lines[0], "list 0");
  EXPECT_EQ(seen.lines[1], "node '''Label'-'code''a/b.py''L3' -7");
  EXPECT_EQ(seen.lines[20'000], seen.lines[1]);
  EXPECT_EQ(seen.lines[20'001], "nodes done");
  EXPECT_EQ(seen.lines[20'002], "link 2 'x''" + std::string(300'000, 'y') + "'-''");
}

TEST(RecordPipe, AStoppedBuilderReleasesAWaitingReader) {
  RecordPipe pipe;
  bool stopped = false;
  std::thread reader([&] {
    RecordSink& sink = pipe.sink();
    RawLink link{"source", "target", "calls", std::nullopt};
    // Far more than the batches can hold: the reader waits for room until
    // the builder stops.
    while (!sink.stopped()) sink.link(1, link);
    stopped = true;
    pipe.close();
  });
  Seen seen;
  ASSERT_TRUE(pipe.replay_next(seen));
  pipe.stop();
  reader.join();
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace tarvo::code_graph

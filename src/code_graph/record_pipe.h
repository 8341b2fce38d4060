// Records handed from the thread that reads a graph file to the thread that
// builds the graph, so that lexing and building overlap: the reading thread
// packs each record's fields into a flat batch of bytes, and the builder
// unpacks them as views, in the order they were read. A few batches are
// reused for the whole file, so a load costs no allocation per batch and
// never holds more than those batches of records at once.
//
//   RecordPipe pipe;
//   std::thread reader([&] { read_records(source, pipe.sink()); pipe.close(); });
//   while (pipe.replay_next(visitor)) {}     // false once closed and drained
//   ...on a failure in the builder: pipe.stop() before joining the reader.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code_graph/reader.h"

namespace tarvo::code_graph {

// A node record's fields as views; they stay valid only during the call
// that receives them.
struct NodeFields {
  std::optional<std::string_view> id, label, community_name, file_type, source_file, source_location;
  int64_t community = -1;
};
struct LinkFields {
  std::optional<std::string_view> source, target, relation, confidence;
};

NodeFields fields_of(const RawNode& node);
LinkFields fields_of(const RawLink& link);

// What receives the records, as RecordSink does, but as views.
class RecordVisitor {
 public:
  virtual ~RecordVisitor() = default;
  virtual void list_opened(int list) = 0;
  virtual void node(const NodeFields& node) = 0;
  virtual void nodes_done() = 0;
  virtual void link(int list, const LinkFields& link) = 0;
};

class RecordPipe {
 public:
  RecordPipe();
  RecordPipe(const RecordPipe&) = delete;
  RecordPipe& operator=(const RecordPipe&) = delete;
  ~RecordPipe();

  // The reading thread's side: records written into it travel to the
  // builder. It reports itself stopped once the builder gave up.
  RecordSink& sink();
  // The reading thread is done: what is left goes over, and the builder
  // sees the end once it has taken every batch. After a throw the batch
  // being filled may end inside a record: `complete` false drops it.
  void close(bool complete = true);

  // The building thread's side: hands the next batch's records to
  // `visitor`, waiting for one; false once closed and nothing is left.
  bool replay_next(RecordVisitor& visitor);
  // The builder gives up: the reading thread's next hand-over stops it.
  void stop();

 private:
  class Packer;
  std::string* take_free();
  void hand_over(std::string* batch);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> batches_;
  std::deque<std::string*> free_, full_;
  std::string* replayed_ = nullptr;  // given back on the next replay
  bool closed_ = false, stopped_ = false;
  std::unique_ptr<Packer> packer_;
};

}  // namespace tarvo::code_graph

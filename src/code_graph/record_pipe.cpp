/*
 * Carries records from the thread that reads them to the thread that visits them, through a fixed
 * set of reused byte buffers. The packer behind sink() writes each record as an op byte and raw
 * fields into a batch from free_, and queues full batches on full_. replay_next() decodes one
 * batch into visitor calls and recycles it on the following call. One mutex and one condition
 * variable guard both queues and the closing and stopping flags, so a slow visitor holds the
 * reader back once the batches run out.
 */
#include "code_graph/record_pipe.h"

#include <cstring>

namespace tarvo::code_graph {

namespace {

// Enough records per hand-over that the two threads meet a few hundred
// times for a large file; few enough batches that little is held at once.
constexpr size_t kBatchBytes = 256 * 1024;
constexpr size_t kBatches = 8;

enum Op : char { list_opened_op, node_op, nodes_done_op, link_op };
// Stands in the length field for an absent text, so that a present but empty one, length 0, stays
// distinct.
constexpr uint32_t kAbsent = UINT32_MAX;

void put_int(std::string& out, int64_t value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); }

// "ab" takes 4 + 2 bytes, an absent text just the 4 of its length.
void put_text(std::string& out, const std::optional<std::string>& text) {
  const uint32_t size = text ? static_cast<uint32_t>(text->size()) : kAbsent;
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  if (text) out.append(*text);
}

// Reads back what the put_ functions wrote.
struct Unpacker {
  const char* at;

  char op() { return *at++; }
  int64_t integer() {
    int64_t value;
    // Copied because the value may lie at an unaligned address after op bytes and texts.
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
  }
  std::optional<std::string_view> text() {
    uint32_t size;
    std::memcpy(&size, at, sizeof size);
    at += sizeof size;
    if (size == kAbsent) return std::nullopt;
    // Points into the batch, so it holds only until the batch is cleared.
    const std::string_view out(at, size);
    at += size;
    return out;
  }
};

void replay(const std::string& batch, RecordVisitor& visitor) {
  Unpacker in{batch.data()};
  const char* end = batch.data() + batch.size();
  while (in.at < end) {
    switch (in.op()) {
      case list_opened_op: visitor.list_opened(in.op()); break;
      case node_op: {
        NodeFields node;
        node.community = in.integer();
        // Must match the order in Packer::node: the batch does not name its fields.
        for (auto* text :
             {&node.id, &node.label, &node.community_name, &node.file_type, &node.source_file, &node.source_location}) {
          *text = in.text();
        }
        visitor.node(node);
        break;
      }
      case nodes_done_op: visitor.nodes_done(); break;
      default: {
        const int list = in.op();
        LinkFields link;
        for (auto* text : {&link.source, &link.target, &link.relation, &link.confidence}) *text = in.text();
        visitor.link(list, link);
        break;
      }
    }
  }
}

}  // namespace

NodeFields fields_of(const RawNode& node) {
  return {node.id,          node.label,           node.community_name, node.file_type,
          node.source_file, node.source_location, node.community};
}

LinkFields fields_of(const RawLink& link) { return {link.source, link.target, link.relation, link.confidence}; }

// Packs records into the batch being filled and hands it over once full.
class RecordPipe::Packer final : public RecordSink {
 public:
  explicit Packer(RecordPipe& pipe) : pipe_(pipe) {}

  void list_opened(int list) override {
    if (!open()) return;
    batch_->push_back(list_opened_op);
    batch_->push_back(static_cast<char>(list));
  }
  void node(RawNode& node) override {
    if (!open()) return;
    batch_->push_back(node_op);
    put_int(*batch_, node.community);
    for (const auto* text :
         {&node.id, &node.label, &node.community_name, &node.file_type, &node.source_file, &node.source_location}) {
      put_text(*batch_, *text);
    }
    hand_over_when_full();
  }
  void nodes_done() override {
    if (!open()) return;
    batch_->push_back(nodes_done_op);
  }
  void link(int list, RawLink& link) override {
    if (!open()) return;
    batch_->push_back(link_op);
    batch_->push_back(static_cast<char>(list));
    for (const auto* text : {&link.source, &link.target, &link.relation, &link.confidence}) put_text(*batch_, *text);
    hand_over_when_full();
  }
  bool stopped() const override { return stopped_; }

  void flush() {
    if (batch_ != nullptr) pipe_.hand_over(std::exchange(batch_, nullptr));
  }

 private:
  // Takes a batch only when a record needs one, and may block there. A stop is therefore noticed
  // at the next take, not while a batch is still being filled.
  bool open() {
    if (batch_ == nullptr && !stopped_) {
      batch_ = pipe_.take_free();
      stopped_ = batch_ == nullptr;
    }
    return !stopped_;
  }
  // Checked after whole records, so none spans two batches and a batch may overshoot the limit by
  // its last record.
  void hand_over_when_full() {
    if (batch_->size() >= kBatchBytes) flush();
  }

  RecordPipe& pipe_;
  std::string* batch_ = nullptr;
  bool stopped_ = false;
};

RecordPipe::RecordPipe() : batches_(kBatches), packer_(std::make_unique<Packer>(*this)) {
  // Pointers to these strings circulate through the queues, so batches_ must not be resized
  // afterwards.
  for (std::string& batch : batches_) {
    batch.reserve(kBatchBytes + 1024);
    free_.push_back(&batch);
  }
}

RecordPipe::~RecordPipe() = default;

RecordSink& RecordPipe::sink() { return *packer_; }

void RecordPipe::close(bool complete) {
  // Flushed before locking, as hand_over() takes the same mutex, and before closed_ is set, so
  // that the last batch is queued when the visitor's side sees the end.
  if (complete) packer_->flush();
  const std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::string* RecordPipe::take_free() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopped_ || !free_.empty(); });
  if (stopped_) return nullptr;
  std::string* batch = free_.front();
  free_.pop_front();
  return batch;
}

void RecordPipe::hand_over(std::string* batch) {
  const std::lock_guard lock(mutex_);
  full_.push_back(batch);
  changed_.notify_all();
}

bool RecordPipe::replay_next(RecordVisitor& visitor) {
  std::string* batch;
  {
    std::unique_lock lock(mutex_);
    // The batch of the previous call is released only now, keeping views into it usable between
    // calls.
    if (replayed_ != nullptr) {
      replayed_->clear();
      free_.push_back(std::exchange(replayed_, nullptr));
      changed_.notify_all();
    }
    changed_.wait(lock, [this] { return closed_ || !full_.empty(); });
    // Closing alone does not end the replay: batches still queued are delivered first.
    if (full_.empty()) return false;
    batch = full_.front();
    full_.pop_front();
  }
  // Runs unlocked, so the packer can go on meanwhile.
  replay(*batch, visitor);
  replayed_ = batch;
  return true;
}

// Wakes a packer waiting for a free batch; replay_next() still ends only through close().
void RecordPipe::stop() {
  const std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

}  // namespace tarvo::code_graph

// The streaming reader: records as objects or positional arrays, the list
// rules, the id and community conversions, and what it refuses, read
// through buffers small enough to split every token.
#include "code_graph/reader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tarvo::code_graph {
namespace {

// Reads `text` from the start, as much as each call asks for.
ByteSource source_of(std::string_view text) {
  // `at` lives in the closure, so the source keeps its own place, and once the text is used up `n`
  // is 0, which marks the end of input. `text` is a view: its characters have to outlive the read.
  return [text, at = size_t{0}](char* out, size_t size) mutable -> ssize_t {
    const size_t n = std::min(size, text.size() - at);
    std::memcpy(out, text.data() + at, n);
    at += n;
    return static_cast<ssize_t>(n);
  };
}

// A buffer of 3 bytes is shorter than a key such as `"nodes"`, so refills fall inside tokens.
std::expected<RawGraph, ReadError> read_text(std::string_view text, size_t buffer = 3) {
  return read_graph(source_of(text), buffer);
}

TEST(GraphReader, RecordsAsObjectsOrPositionalArrays) {
  // The outer array holds nodes, then links. A node given as an array is read by place: id, label,
  // community, community name, file type, source file, location; an eighth value is ignored. The
  // object inside `extra` has an `id` of its own that must not replace `a`. Blank texts, and
  // values of the wrong type such as the target `[1]`, come out as nothing.
  const auto raw = read_text(
      R"([[{"id":"a","label":" x ","community":3.0,"source_file":"f.py","extra":[1,{"id":"no"}]},)"
      R"(["b","   ",1e16,"Grupo","code","g.py","L3","ignored"],[7]],)"
      R"([["a",7,"calls","  "],{"source":"a","target":[1],"relation":5,"confidence":"high"}]])");
  ASSERT_TRUE(raw) << raw.error().text;
  ASSERT_EQ(raw->nodes.size(), 3u);
  EXPECT_EQ(raw->nodes[0], (RawNode{"a", " x ", 3, std::nullopt, std::nullopt, "f.py", std::nullopt}));
  EXPECT_EQ(raw->nodes[1], (RawNode{"b", std::nullopt, -1, "Grupo", "code", "g.py", "L3"}));
  // A row of one value sets the id, as text, and leaves the other fields at their defaults.
  RawNode bare;
  bare.id = "7";
  EXPECT_EQ(raw->nodes[2], bare);
  ASSERT_EQ(raw->links.size(), 2u);
  EXPECT_EQ(raw->links[0], (RawLink{"a", "7", "calls", std::nullopt}));
  EXPECT_EQ(raw->links[1], (RawLink{"a", std::nullopt, std::nullopt, "high"}));
}

TEST(GraphReader, LinksAndEdges) {
  // `nodes` must be a list, and so must `links` or `edges`. `links` wins when both are lists,
  // whatever their order, so two edges beside an empty `links` give 0; null counts as absent. A
  // repeated key is fatal where the reader uses it and harmless where it doesn't (`other`, `x`).
  // In an outer array the third place is `edges`.
  const struct {
    const char* text;
    std::optional<size_t> links;  // nothing: unrecognised
  } cases[] = {
      {R"({"nodes":[]})", std::nullopt},
      {R"({"nodes":[],"links":null,"edges":null})", std::nullopt},
      {R"({"nodes":null,"edges":[]})", std::nullopt},
      {R"({"nodes":[],"edges":[]})", 0},
      {R"({"edges":[{},{}],"links":[],"nodes":[]})", 0},
      {R"({"nodes":[],"links":null,"edges":[{}]})", 1},
      {R"({"nodes":[],"links":[{},{},{}]})", 3},
      {R"({"nodes":[],"links":[],"links":[]})", std::nullopt},
      {R"({"nodes":[],"links":[],"other":1,"other":2})", 0},
      {R"({"nodes":[{"id":"a","id":"b"}],"links":[]})", std::nullopt},
      {R"({"nodes":[{"x":1,"x":2}],"links":[[1,2,3,4,5,6]]})", 1},
      {R"({"nodes":[3],"links":[]})", std::nullopt},
      {R"({"nodes":[null],"links":[]})", std::nullopt},
      {R"({"nodes":{},"links":[]})", std::nullopt},
      {R"({"nodes":"","links":[]})", std::nullopt},
      {R"("nodes")", std::nullopt},
      {R"([[],[]])", 0},
      {R"([[],null,[{}]])", 1},
  };
  for (const auto& c : cases) {
    const auto raw = read_text(c.text);
    if (!c.links) {
      ASSERT_FALSE(raw) << c.text;
      EXPECT_EQ(raw.error().fault, ReadFault::unrecognised) << c.text << ": " << raw.error().text;
    } else {
      ASSERT_TRUE(raw) << c.text << ": " << raw.error().text;
      EXPECT_EQ(raw->links.size(), *c.links) << c.text;
    }
  }
}

TEST(GraphReader, IdTextsAndCommunities) {
  // 2e0 becomes the id `2.0` because floats are written out anew. 2^64 - 1 still passes as an
  // integer, while one more turns into 1.8446744073709552e19. A community has to fit int64 and,
  // when written as a float, be whole and below 9e15: 8999999999999999.0 passes, 9e15 gives -1.
  const struct {
    const char* value;
    std::optional<std::string> id;
    int64_t community;
  } cases[] = {
      {"7", "7", 7},
      {"7.0", "7.0", 7},
      {"2e0", "2.0", 2},
      {"-3", "-3", -3},
      {"-0", "-0.0", 0},
      {"3.5", "3.5", -1},
      {"18446744073709551615", "18446744073709551615", -1},
      {"18446744073709551616", "1.8446744073709552e19", -1},
      {"-9223372036854775808", "-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775807", "9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"1e16", "1e16", -1},
      {"8999999999999999.0", "8999999999999999.0", 8999999999999999},
      {"9e15", "9000000000000000.0", -1},
      {"\"3\"", "3", -1},
      {"\"\"", "", -1},
      {"null", std::nullopt, -1},
      {"true", std::nullopt, -1},
      {"[1]", std::nullopt, -1},
  };
  for (const auto& c : cases) {
    // The value stands in three places, as node id, community and link source, so both id
    // conversions are held to the same expected text.
    const std::string text = std::string(R"({"nodes":[{"id":)") + c.value + R"(,"community":)" + c.value +
                             R"(}],"links":[{"source":)" + c.value + "}]}";
    const auto raw = read_text(text);
    ASSERT_TRUE(raw) << text << ": " << raw.error().text;
    EXPECT_EQ(raw->nodes[0].id, c.id) << c.value;
    EXPECT_EQ(raw->links[0].source, c.id) << c.value;
    EXPECT_EQ(raw->nodes[0].community, c.community) << c.value;
  }
}

TEST(GraphReader, BlankTextsByUnicodeWhiteSpace) {
  // The doubled backslashes put JSON escapes in the document, so blankness has to be judged after
  // decoding.
  const auto raw = read_text(
      "{\"nodes\":[{\"id\":\"a\",\"label\":\"\\u00a0\\u3000\\t\",\"file_type\":\"\\u200b\"}],\"links\":[]}");
  ASSERT_TRUE(raw) << raw.error().text;
  EXPECT_EQ(raw->nodes[0].label, std::nullopt);
  EXPECT_EQ(raw->nodes[0].file_type, "\u200b");  // zero-width space is not White_Space
}

TEST(GraphReader, ReaderFaultsNameLineAndColumn) {
  // The `x` after 70 spaces and the nine characters of `"links":[` stands at 70 + 9 + 1 = column
  // 80. A raw newline within a string is itself the fault, and is reported at column 0 of the line
  // it opens.
  const struct {
    std::string text;
    std::string position;
  } cases[] = {
      {"{\"nodes\":[],\n\"links\":[", "line 2, column 9"},
      {"{\"nodes\":[],\"links\":[]} x", "line 1, column 25"},
      {"{\"nodes\":[],\n\"links\":[{\"source\":01}]}", "line 2"},
      {"\xEF\xBB\xBF{\"nodes\":[],\"links\":[]}", "line 1, column 1"},
      {"{\"nodes\":[],\"links\":[{\"source\":1e999}]}", "line 1"},
      {"{\"nodes\":[\"\xFF\"],\"links\":[]}", "line 1"},
      // Long runs of white space, between tokens (skipped) and in a string (kept), still count.
      {"{\"nodes\":[]," + std::string(100, ' ') + "\n" + std::string(70, ' ') + "\"links\":[x]}", "line 2, column 80"},
      {"{\"nodes\":[\"" + std::string(100, ' ') + "\n\"],\"links\":[]}", "line 2, column 0"},
  };
  for (const auto& c : cases) {
    const auto raw = read_text(c.text);
    ASSERT_FALSE(raw) << c.text;
    EXPECT_EQ(raw.error().fault, ReadFault::reader) << c.text;
    EXPECT_NE(raw.error().text.find(c.position), std::string::npos) << c.text << ": " << raw.error().text;
  }
}

// The lexer takes a NUL byte for the end of its input; the file goes on.
TEST(GraphReader, ANulByteIsRefusedWhereverItStands) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"{\"nodes\":[{\"id\":\"a\",\"label\":\"A\"}],\"links\":[]}\0garbage"s,
       "syntax error while parsing value - invalid literal; expected end of input at line 1, column 46"},
      {"{\"nodes\":[],\"links\":[]}\n \0"s,
       "syntax error while parsing value - invalid literal; expected end of input at line 2, column 2"},
      {"{\"nodes\":[],\0\"links\":[]}"s, "at line 1, column 13"},
      {"{\"nodes\":[\"\0\"],\"links\":[]}"s, "at line 1, column 12"},
  };
  for (const auto& c : cases) {
    // With 1 byte the NUL arrives alone in a refill; with 1 MiB whatever follows it is already in
    // the buffer. The error has to be the same.
    for (size_t buffer : {1, 3, 1 << 20}) {
      const auto raw = read_text(c.text, buffer);
      ASSERT_FALSE(raw) << c.text;
      EXPECT_EQ(raw.error().fault, ReadFault::reader);
      EXPECT_TRUE(raw.error().text.ends_with(c.error)) << raw.error().text;
    }
  }
}

TEST(GraphReader, NestingOf128IsReadAnd129Refused) {
  // `depth` counts the outer object, so depth - 1 arrays follow: 127 for the 128 that is read, 128
  // for the 129 that is refused.
  const auto nested = [](size_t depth) {
    // The document and "nodes" are two levels; the rest sit in an ignored key.
    return R"({"nodes":[],"links":[],"x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(read_text(nested(128), 1 << 20));
  const auto refused = read_text(nested(129), 1 << 20);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fault, ReadFault::reader);
  EXPECT_NE(refused.error().text.find("line 1"), std::string::npos) << refused.error().text;
}

TEST(GraphReader, ReadErrorsAreReaderFaults) {
  // Behaves like a failed read(2): -1, with the cause in errno. EIO is 5, the number looked for in
  // the text.
  const ByteSource broken = [](char*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  const auto raw = read_graph(broken);
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().fault, ReadFault::reader);
  EXPECT_NE(raw.error().text.find("(os error 5)"), std::string::npos) << raw.error().text;
}

// A source bounded to the size checked: a document within it reads whole,
// one with a byte more (a file that grew while read) fails with EFBIG.
TEST(GraphReader, ABoundedSourceRefusesWhatGoesPastItsLimit) {
  const std::string document = R"({"nodes":[{"id":"a"}],"links":[]})";
  // With 4096 the first request already asks for more than the limit; with 3 the limit is reached
  // after many refills.
  for (const size_t buffer : {size_t{3}, size_t{4096}}) {
    const auto whole = read_graph(at_most(source_of(document), document.size()), buffer);
    ASSERT_TRUE(whole) << whole.error().text;
    EXPECT_EQ(whole->nodes.size(), 1u);
    // The extra byte is white space after a complete document, so the JSON gives no cause for
    // refusal and the bound has to. EFBIG is 27.
    const auto grown = read_graph(at_most(source_of(document + " "), document.size()), buffer);
    ASSERT_FALSE(grown);
    EXPECT_EQ(grown.error().fault, ReadFault::reader);
    EXPECT_NE(grown.error().text.find("(os error 27)"), std::string::npos) << grown.error().text;
  }
}

// A receiver that has given up (the builder failed) ends the read at the
// next record instead of letting it run through the rest of the file.
TEST(GraphReader, StopsOnceTheReceiverStops) {
  struct StopAfterTwo final : RecordSink {
    void node(RawNode&) override { ++records; }
    void link(int, RawLink&) override { ++records; }
    bool stopped() const override { return records >= 2; }
    int records = 0;
  } sink;
  // The text is well-formed, so `false` has to come from the sink stopping the read. Nodes and
  // links share one count, which stays at 2 if neither the third node nor the link is delivered.
  const std::string text = R"({"nodes":[{"id":"a"},{"id":"b"},{"id":"c"}],"links":[["a","b"]]})";
  EXPECT_FALSE(read_records(source_of(text), sink, 4));
  EXPECT_EQ(sink.records, 2);
}

}  // namespace
}  // namespace tarvo::code_graph

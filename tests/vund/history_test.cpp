/*
 * Drives the read_vund_history_page command against sessions placed straight into the application
 * state, and checks how a session file and the images it refers to are handed out in pages of up
 * to 16384 bytes. A call without cursor or blob begins a read and takes a snapshot; the cursor in
 * each answer asks for the next page, and a null cursor ends the chain. Images can be requested
 * once the session file has been paged to its end, and only if that file refers to them. Most
 * tests go through the fixture's page() helper, which decodes an answer or carries its error text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/hash.h"
#include "vund/history/history_read.h"
#include "vund/history_pages.h"
#include "vund_env.h"

namespace tarvo::vund::history {
namespace {

namespace stdfs = std::filesystem;
using testing::VundTest;

constexpr const char* kSessionId = "sess-1";

// The defaults give the one form of header that the reader accepts here, 45 bytes with its
// newline; another id or version produces a mismatch.
std::string header(const std::string& id = kSessionId, int version = 3) {
  return R"({"type":"session","version":)" + std::to_string(version) + R"(,"id":")" + id + "\"}\n";
}

// The hash in the reference is also the name of the file under profile()/blobs, so tests derive
// both from the same bytes.
std::string blob_ref(const std::string& bytes) { return "blob:sha256:" + hash::sha256_hex(bytes); }

// When ok is false only error is filled in. When ok is true, a null cursor means that this was the
// last page.
struct Page {
  bool ok = false;
  std::string error;
  std::string data;  // decoded
  Json cursor;
};

class HistoryTest : public VundTest {
 protected:
  void SetUp() override {
    VundTest::SetUp();
    // The fake agent reports this folder as its configuration path, which is where the reader
    // looks for blobs.
    set_env("FAKE_VUND_CONFIG_DIR", profile().string());
    stdfs::create_directories(profile() / "blobs");
  }

  stdfs::path profile() const { return root() / "profile"; }
  stdfs::path session_file() const { return root() / "session.jsonl"; }

  // Registers a running, ready agent whose session file is known.
  void add_session(uint64_t generation, const stdfs::path& file, const std::string& id = kSessionId) {
    // No agent process is started for this session. The binary is still set, because a read runs
    // it to ask for the profile folder when the session file holds blob references.
    auto session = std::make_unique<session::VundSession>();
    session->flags = std::make_shared<session::SessionFlags>();
    session->flags->set_ready();
    session->session_file = file;
    session->session_id = id;
    session->binary = fake_agent().string();
    auto held = inner().sessions->lock();
    (*held)[generation] = std::move(session);
  }

  template <class F>
  void with_session(uint64_t generation, F f) {
    // The callback runs while the sessions are locked, so keep it to changing fields. at() throws
    // if the generation was not added first.
    auto held = inner().sessions->lock();
    f(*held->at(generation));
  }

  // The arguments choose the kind of request: neither cursor nor blob begins a new read of the
  // session file, a blob alone opens that image, and a cursor continues what is open, with the
  // blob repeated if it is an image.
  Page page(Json cursor = nullptr, Json blob = nullptr, uint64_t generation = 1) {
    auto answer =
        call("read_vund_history_page", Json{{"runtimeGeneration", generation}, {"cursor", cursor}, {"blob", blob}});
    Page out;
    out.ok = answer.ok;
    if (!answer.ok) {
      out.error = answer.payload;
      return out;
    }
    const Json value = Json::parse(answer.payload);
    EXPECT_EQ(value.size(), 3u);
    EXPECT_EQ(value.begin().key(), "data");
    // Holds for sessions registered under kSessionId; a test with another id has to call the
    // command itself.
    EXPECT_EQ(value["sessionId"], kSessionId);
    out.data = hash::base64_decode(value["data"].get<std::string>()).value();
    out.cursor = value["nextCursor"];
    return out;
  }

  // Pages the current snapshot to its end; answers the bytes.
  std::string read_all(const std::string& blob, std::vector<size_t>* sizes = nullptr) {
    // The blob goes along with each cursor, since a cursor belongs to the thing it was issued for.
    // A failed page ends the loop with the bytes gathered so far, so the caller's comparison fails
    // as well.
    std::string all;
    Page p = page(nullptr, blob);
    while (true) {
      EXPECT_TRUE(p.ok) << p.error;
      if (!p.ok) return all;
      all += p.data;
      if (sizes) sizes->push_back(p.data.size());
      if (p.cursor.is_null()) return all;
      p = page(p.cursor, blob);
    }
  }
};

TEST_F(HistoryTest, PagesA40000ByteSessionFileWithACursorChain) {
  std::string content = header();
  while (content.size() + 8 < 40000) content += "{\"n\":1}\n";
  content += std::string(40000 - content.size() - 1, ' ') + "\n";
  ASSERT_EQ(content.size(), 40000u);
  write_file(session_file(), content);
  add_session(1, session_file());

  Page first = page();
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.data.size(), 16384u);
  ASSERT_TRUE(first.cursor.is_string());
  // A cursor is the 36-character UUID of the snapshot, a colon and the decimal offset of the next
  // byte. The UUID stays the same along the chain.
  const std::string id = first.cursor.get<std::string>().substr(0, 36);
  EXPECT_TRUE(hash::parse_uuid(id));
  EXPECT_EQ(first.cursor, id + ":16384");
  Page second = page(first.cursor);
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(second.data.size(), 16384u);
  EXPECT_EQ(second.cursor, id + ":32768");
  Page third = page(second.cursor);
  ASSERT_TRUE(third.ok) << third.error;
  // What is left after two full pages: 40000 - 2 * 16384 = 7232.
  EXPECT_EQ(third.data.size(), 7232u);
  EXPECT_TRUE(third.cursor.is_null());
  EXPECT_EQ(first.data + second.data + third.data, content);
  // No blob references: the agent's configuration was never asked.
  for (const auto& c : agent_calls()) EXPECT_NE(c["argv"][0], "config");
}

TEST_F(HistoryTest, ForeignOrShiftedCursorsAreRefused) {
  // At 45 + 20001 = 20046 bytes the file needs two pages, so the first answer carries a cursor to
  // tamper with.
  write_file(session_file(), header() + std::string(20000, ' ') + "\n");
  add_session(1, session_file());
  Page first = page();
  ASSERT_TRUE(first.ok) << first.error;
  const std::string cursor = first.cursor.get<std::string>();
  const std::string id = cursor.substr(0, cursor.find(':'));
  // Only the exact text that was issued is accepted: offsets one off, a missing number, a plus
  // sign, a missing colon and the UUID of no snapshot are all refused.
  for (const std::string& bad : {id + ":16383", id + ":16385", id + ":", id + ":+16384", id + "16384",
                                 hash::uuid_v4() + ":16384", std::string("garbage")}) {
    EXPECT_EQ(page(bad).error, kInvalidCursor) << bad;
  }
  // A blob with a cursor of the session file.
  EXPECT_EQ(page(cursor, blob_ref("x")).error, kInvalidCursor);
  // A new read makes every cursor of the old one stale.
  ASSERT_TRUE(page().ok);
  EXPECT_EQ(page(cursor).error, kInvalidCursor);
}

TEST_F(HistoryTest, AFileThatGrowsStillPagesToItsOldLength) {
  const std::string content = header() + std::string(20000, ' ') + "\n";
  write_file(session_file(), content);
  add_session(1, session_file());
  Page first = page();
  ASSERT_TRUE(first.ok);
  // Appending is what a live agent does to its session file, so growth must not break a read under
  // way. The second page still ends at byte 20046, the length when the read began, and the new
  // line is left out.
  std::ofstream(session_file(), std::ios::app) << "{\"appended\":true}\n";
  Page second = page(first.cursor);
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_TRUE(second.cursor.is_null());
  EXPECT_EQ(first.data + second.data, content);
}

TEST_F(HistoryTest, AReplacedOrRewrittenFileFailsTheNextPage) {
  const std::string content = header() + std::string(20000, ' ') + "\n";
  add_session(1, session_file());

  // Replaced by a new file under the same name.
  write_file(session_file(), content);
  Page first = page();
  ASSERT_TRUE(first.ok);
  // The bytes are identical to the old file's, so comparing contents could not reveal the
  // replacement.
  write_file(root() / "new.jsonl", content);
  stdfs::rename(root() / "new.jsonl", session_file());
  EXPECT_EQ(page(first.cursor).error, kChangedFile);

  // Its first bytes changed in place.
  first = page();
  ASSERT_TRUE(first.ok);
  {
    // Opening for both input and output keeps the existing contents, so the length does not
    // change. The block closes the stream, which flushes the byte before the next page is asked
    // for.
    std::fstream f(session_file(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1);
    f.put('X');
  }
  EXPECT_EQ(page(first.cursor).error, kChangedFile);

  // Its middle changed in place: only the digest of the last page tells.
  write_file(session_file(), content);
  first = page();
  ASSERT_TRUE(first.ok);
  {
    std::fstream f(session_file(), std::ios::in | std::ios::out | std::ios::binary);
    // Offset 10000 lies in the first page, which has already been handed out, so the bytes of the
    // second page are the same as before.
    f.seekp(10000);
    f.put('X');
  }
  EXPECT_EQ(page(first.cursor).error, kChangedFile);
}

TEST_F(HistoryTest, SessionFileContentRules) {
  const std::string title = R"({"type":"title","title":"t"})"
                            "\n";
  // Title lines and blank lines may come before the header, but another record may not. A broken
  // last line is tolerated only without its newline, as an append still in progress; once
  // terminated it is an error. The version must be the integer 3, so 3.0 is a mismatch.
  const struct {
    std::string content;
    std::string_view error;  // empty: the read begins
  } cases[] = {
      {title + title + header() + "{}\n", ""},
      {"\n  \t\r\n" + header() + "\n" + R"({"a":1})", ""},
      {header() + R"({"a":)", ""},  // an unfinished append at the end
      {header() + "{\"a\":\n{}\n", kInvalidDurableJson},
      {header() + "{\"a\":\n", kInvalidDurableJson},
      {header(kSessionId, 2), kHeaderMismatch},
      {header("other-session"), kHeaderMismatch},
      {R"({"type":"session","version":3.0,"id":"sess-1"})"
       "\n",
       kHeaderMismatch},
      {R"({"type":"message"})"
       "\n" +
           header(),
       kHeaderMismatch},
      {title, kChangedFile},  // no header at all
      {"", kChangedFile},
  };
  add_session(1, session_file());
  for (const auto& c : cases) {
    // The session is registered once and its file rewritten for each case; page() without a cursor
    // begins a fresh read, so no case depends on the one before.
    write_file(session_file(), c.content);
    Page p = page();
    if (c.error.empty()) {
      EXPECT_TRUE(p.ok) << c.content << " -> " << p.error;
    } else {
      EXPECT_EQ(p.error, c.error) << c.content;
    }
  }
}

TEST_F(HistoryTest, SessionsThatCannotBeReadGiveTheChangedFileText) {
  write_file(session_file(), header());
  EXPECT_EQ(page().error, kChangedFile);  // no session of that generation
  add_session(1, session_file());
  // The file is intact here: a session without an id is refused because there is nothing to match
  // the header against.
  with_session(1, [](session::VundSession& s) { s.session_id.reset(); });
  EXPECT_EQ(page().error, kChangedFile);
  add_session(2, session_file());
  with_session(2, [](session::VundSession& s) { s.flags->clear_alive(); });
  EXPECT_EQ(page(nullptr, nullptr, 2).error, kChangedFile);
  add_session(3, session_file());
  EXPECT_EQ(page("x:0", nullptr, 3).error, kChangedFile);  // no read begun yet
  ASSERT_TRUE(page(nullptr, nullptr, 3).ok);
  // The agent moved on to another session file since the read began.
  with_session(3, [&](session::VundSession& s) { s.session_file = root() / "other.jsonl"; });
  // The blob is not referenced by the file either, so this error shows that the change of session
  // file is noticed before the reference is looked up.
  EXPECT_EQ(page(nullptr, blob_ref("x"), 3).error, kChangedFile);
}

TEST_F(HistoryTest, ImagesArePagedAfterTheSessionFile) {
  // The byte 0x89 repeated is not valid UTF-8, so the image survives the JSON answer only because
  // data travels as base64.
  const std::string image(20000, '\x89');
  const std::string empty_image;
  write_file(profile() / "blobs" / hash::sha256_hex(image), image);
  write_file(profile() / "blobs" / hash::sha256_hex(empty_image), empty_image);
  const std::string ref = blob_ref(image);
  const std::string empty_ref = blob_ref(empty_image);
  write_file(session_file(),
             header() + R"({"content":[{"type":"image","data":")" + ref + R"("}],"x":[")" + empty_ref + "\"]}\n");
  add_session(1, session_file());

  Page first = page();
  ASSERT_TRUE(first.ok) << first.error;
  // The whole session file fits in one page, so images may be requested straight away.
  ASSERT_TRUE(first.cursor.is_null());
  std::vector<size_t> sizes;
  EXPECT_EQ(read_all(ref, &sizes), image);
  // 20000 - 16384 = 3616 bytes remain for the second page.
  EXPECT_EQ(sizes, (std::vector<size_t>{16384, 3616}));
  // An empty image is a success with no data and no cursor, not an error.
  Page empty = page(nullptr, empty_ref);
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.data, "");
  EXPECT_TRUE(empty.cursor.is_null());
  // The agent was asked for its profile folder.
  bool asked = false;
  for (const auto& c : agent_calls()) asked |= c["argv"] == Json({"config", "path"});
  EXPECT_TRUE(asked);
}

TEST_F(HistoryTest, ImageRequestsThatAreRefused) {
  const std::string image(100, 'i');
  const std::string wrong(100, 'w');
  const std::string linked(100, 'l');
  const std::string absent(100, 'a');
  write_file(profile() / "blobs" / hash::sha256_hex(image), image);
  // The contents do not hash to the file's name, which is what the integrity check catches.
  write_file(profile() / "blobs" / hash::sha256_hex(wrong), "not the same bytes");
  write_file(root() / "outside", linked);
  // The bytes behind the link do match the name, so the refusal comes from the link itself and not
  // from the hash.
  stdfs::create_symlink(root() / "outside", profile() / "blobs" / hash::sha256_hex(linked));
  stdfs::create_directory(profile() / "blobs" / hash::sha256_hex("dir"));
  std::string refs;
  for (const auto* bytes : {&image, &wrong, &linked, &absent}) refs += "\"" + blob_ref(*bytes) + "\",";
  refs += "\"" + blob_ref("dir") + "\"";
  const std::string upper = "blob:sha256:" + std::string(64, 'A');
  // The long blank line pushes the file past one page, which leaves a moment when the read has
  // begun but is not complete. The upper-case reference is in the text, yet it does not count as
  // one.
  write_file(session_file(), header() + "[" + refs + ",\"" + upper + "\"]\n" + std::string(20000, ' ') + "\n");
  add_session(1, session_file());

  Page first = page();
  ASSERT_TRUE(first.ok) << first.error;
  // Before the session file was paged to its end.
  EXPECT_EQ(page(nullptr, blob_ref(image)).error, kImageNotInHistory);
  ASSERT_TRUE(page(first.cursor).ok);

  const struct {
    std::string blob;
    std::string_view error;
  } cases[] = {
      {blob_ref("never referenced"), kImageNotInHistory},
      {upper, kImageNotInHistory},
      {"blob:sha256:" + hash::sha256_hex(image).substr(1), kImageNotInHistory},
      {blob_ref(absent), kImageUnavailable},
      {blob_ref(linked), kImageOutsideStore},
      {blob_ref("dir"), kImageOutsideStore},
      {blob_ref(wrong), kImageIntegrity},
  };
  for (const auto& c : cases) EXPECT_EQ(page(nullptr, c.blob).error, c.error) << c.blob;
  // The failed switches left the session file's snapshot in place.
  Page ok = page(nullptr, blob_ref(image));
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.data, image);
  // A complete image may be followed by another image.
  EXPECT_EQ(page(nullptr, blob_ref(wrong)).error, kImageIntegrity);
}

// A blob is read whole into the window's memory: one past the bound is
// refused before a byte of it is paged.
TEST_F(HistoryTest, AnImagePastTheBoundIsRefused) {
  const std::string image(64 * 1024 * 1024 + 1, '\0');
  const stdfs::path blob = profile() / "blobs" / hash::sha256_hex(image);
  write_file(blob, "");
  // Growing the empty file fills it with zero bytes, so it equals the image and its hash is right.
  // Its size, 67108865 bytes, is the sole ground for refusal.
  stdfs::resize_file(blob, image.size());
  write_file(session_file(), header() + "[\"" + blob_ref(image) + "\"]\n");
  add_session(1, session_file());

  ASSERT_TRUE(page().ok);
  EXPECT_EQ(page(nullptr, blob_ref(image)).error, kImageTooLarge);
}

TEST_F(HistoryTest, ABlobFolderBehindALinkIsRefused) {
  // SetUp left this folder empty, which remove() needs, and a link takes its place.
  stdfs::remove(profile() / "blobs");
  stdfs::create_directories(root() / "elsewhere");
  stdfs::create_directory_symlink(root() / "elsewhere", profile() / "blobs");
  // The reference is needed: without one the profile folder is not looked up and the read would
  // succeed. With one, the folder is checked as the read begins, before an image is requested.
  write_file(session_file(), header() + "[\"" + blob_ref("x") + "\"]\n");
  add_session(1, session_file());
  EXPECT_EQ(page().error, "Links simbólicos não são lidos pelo explorador de memória.");

  set_env("FAKE_VUND_CONFIG_PATH_TEXT", "relative/profile");
  EXPECT_EQ(page().error, kInvalidProfile);
  // Spaces and quotes around the reported path are stripped. Getting the link error again, not
  // kInvalidProfile, shows that the real folder was reached.
  set_env("FAKE_VUND_CONFIG_PATH_TEXT", "  '\"" + profile().string() + "\"'  ");
  EXPECT_EQ(page().error, "Links simbólicos não são lidos pelo explorador de memória.");
}

TEST_F(HistoryTest, ReadsTheSessionFileOfARunningAgent) {
  write_file(root() / "s.jsonl", header("fake-session-id") + "{}\n");
  set_env("FAKE_VUND_SESSION_FILE", (root() / "s.jsonl").string());
  auto started = call("start_vund_session", start_request());
  ASSERT_TRUE(started.ok) << started.payload;
  ASSERT_TRUE(wait_status("ready"));
  // Before the agent told its session file.
  EXPECT_EQ(call("read_vund_history_page", Json{{"runtimeGeneration", 1}}).payload, kChangedFile);
  // The session file and id become known from the agent's reply to get_state. The reply arrives on
  // its own time, so the test waits for its frame before reading again.
  ASSERT_TRUE(call("write_vund_frame", Json{{"frame", {{"type", "get_state"}}}, {"runtimeGeneration", 1}}).ok);
  ASSERT_TRUE(wait_event("vund://frame", [](const Json& p) { return p.value("command", "") == "get_state"; }));
  auto answer = call("read_vund_history_page", Json{{"runtimeGeneration", 1}});
  ASSERT_TRUE(answer.ok) << answer.payload;
  const Json value = Json::parse(answer.payload);
  EXPECT_EQ(hash::base64_decode(value["data"].get<std::string>()).value(), header("fake-session-id") + "{}\n");
  EXPECT_EQ(value["sessionId"], "fake-session-id");
}

TEST(HistoryBlobs, ReferencesAreCollectedFromValuesAtAnyDepth) {
  const std::string a = "blob:sha256:" + std::string(64, 'a');
  const std::string b = "blob:sha256:" + std::string(63, '0') + "f";
  std::set<std::string> found;
  // Here a appears as an object key and as a value with a trailing space, and neither counts; b is
  // a whole string value inside an array and an object, so it alone is collected.
  collect_blobs(Json::parse(R"({")" + a + R"(":1,"x":[1,true,null,{"y":")" + b + R"("}],"z":")" + a + R"( "})"), found);
  EXPECT_EQ(found, (std::set<std::string>{b}));
  EXPECT_EQ(blob_hash(a), std::string(64, 'a'));
  // The hash must be 64 lower-case hex digits after the sha256 prefix: g is no hex digit, and the
  // next line has another algorithm's name.
  EXPECT_FALSE(blob_hash("blob:sha256:" + std::string(64, 'g')));
  EXPECT_FALSE(blob_hash("blob:sha512:" + std::string(64, 'a')));
}

}  // namespace
}  // namespace tarvo::vund::history

/*
 * Checks that a file can be read only on the strength of a recent drop. Registering a drop records
 * grants, and a read looks one up, spends it and returns the file's name, type and base64 data.
 * Most tests share one fixture whose hand-moved clock makes expiry exact. The last test takes the
 * grants from an assembled core instead, to show that the command and the drop side use the same
 * state.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <future>

#include "dropped_files/grants.h"
#include "dropped_files/read.h"
#include "lib/assembly.h"
#include "support/hash.h"
#include "testlib/swapper.h"
#include "testlib/test_env.h"

namespace tarvo::dropped_files {
namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

// The same text answers a path that was never dropped, one whose grant has been used and one whose
// grant has expired.
constexpr const char* kNoGrant =
    "Este arquivo não foi recebido por um arraste recente. Arraste-o novamente para anexar.";

class DroppedFilesTest : public testing::TempEnvTest {
 protected:
  // The default body is not empty because an empty file is refused when read.
  std::string make(const std::string& name, const std::string& body = "hello") {
    write_file(root() / name, body);
    return (root() / name).string();
  }
  // The file as the command answers it.
  Result<Json> read(const std::string& path) {
    // A failed read is passed on with its own error text, and only a successful one is encoded.
    return kDroppedPromptFile.encode(TRY(read_dropped_prompt_file_blocking(path, grants)));
  }

  // Must stay declared before the grants, which are built on it and follow its time. Members are
  // constructed in the order of their declaration.
  ManualClock clock;
  DroppedFileGrants grants{clock};
};

TEST_F(DroppedFilesTest, DroppedFileIsReadOnce) {
  auto path = make("notes.md", "# hi");
  grants.register_drop(std::vector<std::string>{path});
  auto file = read(path);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(json::dump_compact(*file),
            R"({"name":"notes.md","mimeType":"text/plain","data":")" + hash::base64_encode("# hi") + R"(","size":4})");
  // The first read spent the grant although the file is unchanged, and dropping it again gives a
  // new one.
  EXPECT_EQ(read(path).error(), kNoGrant);
  grants.register_drop(std::vector<std::string>{path});
  EXPECT_TRUE(read(path));
}

TEST_F(DroppedFilesTest, UndroppedFileIsRefused) {
  auto path = make("secret.txt");
  EXPECT_EQ(read(path).error(), kNoGrant);
}

// Two files are needed because a read uses up its grant. At 59,999 ms the first is still readable,
// and at exactly 60,000 ms the second is not.
TEST_F(DroppedFilesTest, GrantLastsSixtySeconds) {
  auto a = make("a.txt");
  auto b = make("b.txt");
  grants.register_drop(std::vector<std::string>{a, b});
  clock.advance(59'999ms);
  EXPECT_TRUE(read(a));
  clock.advance(1ms);
  EXPECT_EQ(read(b).error(), kNoGrant);
}

// The read comes 100 seconds after the first drop but 50 after the second, so it succeeds only if
// the second drop restarted the time.
TEST_F(DroppedFilesTest, RenewedDropRestartsTheGrant) {
  auto a = make("a.txt");
  grants.register_drop(std::vector<std::string>{a});
  clock.advance(50s);
  grants.register_drop(std::vector<std::string>{a});
  clock.advance(50s);
  EXPECT_TRUE(read(a));
}

// The missing path at index 0 takes no slot, so f0 to f63, at indexes 1 to 64, fill the 64 grants.
// Index 65 is the first one turned away.
TEST_F(DroppedFilesTest, HoldsAtMostSixtyFourGrantsInDropOrder) {
  std::vector<std::string> paths;
  paths.push_back((root() / "missing").string());
  for (int i = 0; i < 70; ++i) paths.push_back(make("f" + std::to_string(i) + ".txt"));
  grants.register_drop(paths);
  EXPECT_EQ(grants.live_count(), 64u);
  EXPECT_TRUE(read(paths[64]));
  EXPECT_EQ(read(paths[65]).error(), kNoGrant);
  clock.advance(60s);
  grants.register_drop(std::vector<std::string>{paths[65]});
  // The 63 grants left after the read above have expired, so they neither count as live nor keep
  // the new one out.
  EXPECT_EQ(grants.live_count(), 1u);
}

TEST_F(DroppedFilesTest, SpecialFilesGetNoGrant) {
  auto socket_path = (root() / "s.sock").string();
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  // Binding creates the socket's file, so the path does exist when it is dropped and is passed
  // over for its kind. The one live grant belongs to ok.txt.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  auto file = make("ok.txt");
  grants.register_drop(std::vector<std::string>{socket_path, file});
  close(fd);
  EXPECT_EQ(grants.live_count(), 1u);
}

TEST_F(DroppedFilesTest, ReadFailuresUseTheirTexts) {
  auto folder = root() / "folder";
  stdfs::create_directories(folder);
  auto empty = make("empty.txt", "");
  auto gone = make("gone.txt");
  // Unlike a socket, a folder does get a grant, which lets the read answer with a text of its own.
  // A failed read spends the grant just as a successful one does.
  grants.register_drop(std::vector<std::string>{folder.string(), empty, gone});
  // Removed only after the drop, because a path that is already missing gets no grant and would be
  // answered with kNoGrant.
  stdfs::remove(gone);

  EXPECT_EQ(read(folder.string()).error(), "Só é possível anexar arquivos; pastas não podem ser anexadas.");
  EXPECT_EQ(read(folder.string()).error(), kNoGrant);
  EXPECT_EQ(read(empty).error(), "empty.txt está vazio.");
  EXPECT_EQ(read(empty).error(), kNoGrant);
  EXPECT_EQ(read(gone).error(), "Não foi possível acessar o arquivo solto.");
}

// A file of exactly the limit is read, and one byte more is refused. Size is not checked when the
// drop is registered, so the oversized file gets its grant and loses it on the failed read.
TEST_F(DroppedFilesTest, SizeLimitIncludesTheBound) {
  auto exact = make("exact.bin", std::string(kMaxDroppedFileBytes, 'x'));
  auto over = make("over.bin", std::string(kMaxDroppedFileBytes + 1, 'x'));
  grants.register_drop(std::vector<std::string>{exact, over});
  auto ok = read(exact);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ((*ok)["size"], kMaxDroppedFileBytes);
  EXPECT_EQ(read(over).error(), "over.bin excede o limite de 12 MB.");
  EXPECT_EQ(read(over).error(), kNoGrant);
}

// Grants are matched by resolved path. Dropping the link grants its target, which can then be read
// by any spelling that leads to it, and the read through ".." spends that same grant.
TEST_F(DroppedFilesTest, LinksAndDotSegmentsResolveToTheGrant) {
  auto target = make("photo.JPG", "jpeg");
  stdfs::create_symlink(target, root() / "link");
  grants.register_drop(std::vector<std::string>{(root() / "link").string()});
  auto via_dots = (root() / "sub" / ".." / "photo.JPG").string();
  // The folder has to exist before the read, since ".." cannot be resolved through a missing one.
  stdfs::create_directories(root() / "sub");
  auto file = read(via_dots);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ((*file)["name"], "photo.JPG");
  EXPECT_EQ((*file)["mimeType"], "image/jpeg");
  EXPECT_EQ(read(target).error(), kNoGrant);
}

// The file a drop granted, or a folder on its way, flipping with a link to
// another file while it is read: the read never reaches that other file.
TEST_F(DroppedFilesTest, AGrantNeverReadsALinkSwappedInSinceTheCheck) {
  struct Case {
    const char* what;
    const char* flipping;  // below root()
    const char* dropped;   // below root()
  };
  // The first case swaps the file itself, the second the folder above it, where the last part of
  // the path stays an ordinary file name.
  const Case cases[] = {{"file", "f/notes.txt", "f/notes.txt"}, {"folder", "d", "d/notes.txt"}};
  write_file(root() / "outside" / "notes.txt", "SECRET");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const stdfs::path dropped = root() / c.dropped;
    write_file(dropped, "dropped");
    const stdfs::path flipping = root() / c.flipping;
    const stdfs::path link = flipping.parent_path() / "swap";
    // The link points at the outside file or the outside folder to match what it replaces, so in
    // both cases the dropped path leads to SECRET while the link is in place.
    stdfs::create_symlink(flipping == dropped ? root() / "outside" / "notes.txt" : root() / "outside", link);
    int reached_outside = 0;
    int read_inside = 0;
    {
      testing::Swapper swapper(flipping, link);
      for (int i = 0; i < 500; ++i) {
        // Flipping is held while the grant is taken and let go before the read, so the swaps fall
        // between the check and the read or during it. Each round needs a new drop because a read
        // may have spent the last grant.
        swapper.hold();
        grants.register_drop(std::vector<std::string>{dropped.string()});
        swapper.release();
        auto file = read_dropped_prompt_file_blocking(dropped.string(), grants);
        if (file && file->data == hash::base64_encode("SECRET")) ++reached_outside;
        if (file && file->data == hash::base64_encode("dropped")) ++read_inside;
      }
    }
    EXPECT_EQ(reached_outside, 0);
    // A round may fail with an error, but some must succeed. Otherwise the zero above would also
    // hold if every read were refused.
    EXPECT_GT(read_inside, 0);
  }
}

// Only the part after the last dot counts, so "a.tar.gz" is looked up as "gz", which has no type
// here. A leading dot starts a name and not an extension: ".env" has no type, while "config.ENV"
// is text.
TEST(MimeType, ByLowerCasedExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/p/.env", ""},         {"/p/config.ENV", "text/plain"}, {"/p/README", ""},
      {"/p/photo.JPG", "image/jpeg"}, {"/p/a.tar.gz", ""},       {"/p/name.", ""},
      {"/p/x.jsonc", "application/json"}, {"/p/x.yml", "application/yaml"}, {"/p/d.Markdown", "text/plain"},
      {"/p/i.svg", "image/svg+xml"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type(path), type) << path;
  // The root has no last component, so a fixed name stands in for it.
  EXPECT_EQ(file_name("/"), "arquivo");
  EXPECT_EQ(file_name("/p/ä.txt"), "ä.txt");
}

TEST_F(DroppedFilesTest, CommandReadsThroughTheRegisteredGrants) {
  auto core = std::move(assemble_core({}).value());
  // Grants are registered on the state held by the core, so the command succeeds only if it looks
  // in that same object.
  auto state = core->handle.state<DroppedFileGrants>();
  ASSERT_TRUE(state);
  auto path = make("x.json", "{}");
  state->register_drop(std::vector<std::string>{path});
  auto answer = testing::dispatch_and_wait(*core->registry, "read_dropped_prompt_file", Json{{"path", path}},
                                           core->handle);
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->payload : "no answer");
  EXPECT_NE(answer->payload.find(R"("mimeType":"application/json")"), std::string::npos);
}

}  // namespace
}  // namespace tarvo::dropped_files

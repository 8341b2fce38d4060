#include "catalog/inventory_antigravity/snapshot.h"

#include <gtest/gtest.h>

#include "support/hash.h"
#include "support/sqlite.h"
#include "testlib/test_env.h"
#include "wire_encoding.h"

namespace tarvo::catalog::inventory_antigravity {
namespace {

using namespace testing;

constexpr const char* kId1 = "0F8FAD5B-D9CB-469F-A165-70867728950E";
constexpr const char* kId2 = "{7d444840-9dc0-11d1-b245-5ffdce74fad2}";

class SnapshotTest : public tarvo::testing::TempEnvTest {
 protected:
  // A state database whose summary row holds `value` (SQL literal).
  std::filesystem::path database(const std::string& value_sql, const std::string& name = "state.vscdb") {
    const auto path = root() / name;
    auto db = sqlite::Db::open_file(path);
    EXPECT_TRUE(db) << db.error();
    EXPECT_TRUE(db->exec("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)"));
    EXPECT_TRUE(db->exec("INSERT INTO ItemTable VALUES ('other', 'x')"));
    if (!value_sql.empty()) {
      EXPECT_TRUE(db->exec("INSERT INTO ItemTable VALUES ('" + std::string(kSummariesKey) + "', " + value_sql + ")"));
    }
    return path;
  }
  std::filesystem::path database_with(const std::string& value, const std::string& name = "state.vscdb") {
    const auto path = database("", name);
    auto db = sqlite::Db::open_file(path);
    auto st = db->prepare("INSERT INTO ItemTable VALUES (?1, ?2)");
    EXPECT_TRUE(st);
    st->bind(1, kSummariesKey).bind(2, value);
    EXPECT_TRUE(st->run());
    return path;
  }
};

std::string error_of(const Result<Snapshot>& r) { return r ? std::string("<ok>") : r.error(); }

TEST_F(SnapshotTest, FailureTexts) {
  EXPECT_EQ(error_of(read_snapshot("relative/state.vscdb")), "caminho de snapshot inválido");
  EXPECT_EQ(error_of(read_snapshot(root() / "missing" / "state.vscdb")), "snapshot SQLite indisponível");
  write_file(root() / "not-sqlite", "hello, this is not a database at all, but long enough to look like one....");
  EXPECT_EQ(error_of(read_snapshot(root() / "not-sqlite")), "chave de resumos indisponível");
  EXPECT_EQ(error_of(read_snapshot(database("", "nokey.vscdb"))), "chave de resumos ausente");
  EXPECT_EQ(error_of(read_snapshot(database("NULL", "null.vscdb"))), "chave de resumos indisponível");
  EXPECT_EQ(error_of(read_snapshot(database("42", "number.vscdb"))), "chave de resumos indisponível");
  EXPECT_EQ(error_of(read_snapshot(database("x'41414141'", "blob.vscdb"))), "chave de resumos indisponível");
  EXPECT_EQ(error_of(read_snapshot(database_with("QUJD!", "symbol.vscdb"))), "resumo base64 inválido ou grande demais");
  const std::string cut = summary_list({summary(kId1, "file:///w")}) + field(1, "x").substr(0, 2);
  EXPECT_EQ(error_of(read_snapshot(database_with(hash::base64_encode(cut), "cut.vscdb"))),
            "formato de resumo não reconhecido");
  {
    auto db = sqlite::Db::open_file(root() / "notable.vscdb");
    ASSERT_TRUE(db->exec("CREATE TABLE t (x)"));
  }
  EXPECT_EQ(error_of(read_snapshot(root() / "notable.vscdb")), "chave de resumos indisponível");
}

TEST_F(SnapshotTest, ValueOverTheLimitReadsAsMissing) {
  EXPECT_EQ(error_of(read_snapshot(database("printf('%.*c', 16777217, 'A')"))), "chave de resumos ausente");
}

TEST_F(SnapshotTest, PairsAndUnreadableSummaries) {
  const std::string list = summary_list({
      summary(kId1, "file:///home/u/my%20app"),
      summary("not-a-uuid", "file:///x"),
      field(1, kId1) + field(2, field(1, "@@not base64@@")),
      field(1, kId1) + field(2, field(1, hash::base64_encode(field(3, "no workspace")))),
      summary(kId1, "https://host/x"),
      summary(kId1, "file://server/share"),
      field(1, "first") + field(1, kId1) + field(2, field(1, hash::base64_encode(field(9, field(1, "file:///y"))))),
      summary(kId2, "file://localhost/srv/b"),
      summary(std::string("urn:uuid:") + "7d444840-9dc0-11d1-b245-5ffdce74fad2", "file:///c"),
  }) + field(2, "a field that is not a summary");
  // White space around and no padding: still read.
  std::string encoded = hash::base64_encode(list);
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  auto snapshot = read_snapshot(database_with(" \n" + encoded + "\r\n "));
  ASSERT_TRUE(snapshot) << snapshot.error();
  const std::vector<std::pair<std::string, std::string>> want = {
      {kId1, "/home/u/my app"}, {kId2, "/srv/b"}, {"urn:uuid:7d444840-9dc0-11d1-b245-5ffdce74fad2", "/c"}};
  EXPECT_EQ(snapshot->pairs, want);
  EXPECT_EQ(snapshot->unreadable, 6u);
}

TEST_F(SnapshotTest, EmptyValuesGiveNothing) {
  for (const std::string& value : {std::string(), hash::base64_encode(field(7, "x"))}) {
    auto snapshot = read_snapshot(database_with(value, "e" + std::to_string(value.size()) + ".vscdb"));
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_TRUE(snapshot->pairs.empty());
    EXPECT_EQ(snapshot->unreadable, 0u);
  }
}

TEST_F(SnapshotTest, PathWithUriCharactersIsReadFromThatFile) {
  const auto real = database_with(hash::base64_encode(summary_list({summary(kId1, "file:///w")})), "a b?mode=rw#x%41");
  // A file named like the path cut at "?" must not be the one read.
  database_with(hash::base64_encode(summary_list({})), "a b");
  auto snapshot = read_snapshot(real);
  ASSERT_TRUE(snapshot) << snapshot.error();
  ASSERT_EQ(snapshot->pairs.size(), 1u);
  EXPECT_EQ(snapshot->pairs[0].second, "/w");
}

TEST(DecodeBase64Either, PaddedThenUnpadded) {
  EXPECT_EQ(decode_base64_either("Zm8="), "fo");
  EXPECT_EQ(decode_base64_either("Zm8"), "fo");
  EXPECT_EQ(decode_base64_either("Zm8=="), std::nullopt);
  EXPECT_EQ(decode_base64_either("Zh=="), std::nullopt);
}

}  // namespace
}  // namespace tarvo::catalog::inventory_antigravity

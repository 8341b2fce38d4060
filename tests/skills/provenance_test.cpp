/*
 * Checks the record that an import leaves inside a skill folder: which JSON is accepted, how the
 * record is written and read back, and which source name it carries. sample() supplies one valid
 * record, and record_text alters its JSON to try single fields. The file tests share one skill
 * folder and put files, links, fifos and directories in the way of the record or its temporary
 * file. Writing must not replace an existing record, so tests that write again remove the old one
 * first; reading gives no record instead of an error.
 */
#include "skills/provenance.h"

#include "skills_env.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

// The schema is not set here; the written text is expected to carry 2, so the sample must also
// have a valid installed tree hash.
SkillImportProvenance sample() {
  SkillImportProvenance r;
  r.sha256 = std::string(64, 'a');
  r.source_name = "repo";
  r.imported_at_unix = 1700000000;
  r.license_files = {"LICENSE"};
  r.pack = SkillPackDetails{"dev", "Dev", "1.0.0", "", std::nullopt, {"python3"}, {}, {}, std::string(64, 'c')};
  r.installed_tree_sha256 = std::string(64, 'b');
  return r;
}

// The sample's JSON with `changes` applied (a discarded value removes the key).
std::string record_text(const Json& changes = Json::object()) {
  Json j = kSkillImportProvenance.encode(sample());
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    // A discarded value means removal, which leaves null free to be stored as a real value. The
    // table needs both, since a key that is null and a key that is absent are separate cases.
    if (it.value().is_discarded()) {
      j.erase(it.key());
    } else {
      j[it.key()] = it.value();
    }
  }
  return json::dump_compact(j);
}

TEST(ProvenanceParseTest, AcceptsSchemaOneAndTwoOnly) {
  const Json gone(Json::value_t::discarded);
  const std::string tree63(63, 'b');
  struct Case {
    std::string text;
    bool valid;
  };
  // Schema 2 requires a tree hash of 64 hexadecimal digits; schema 1 accepts it as null, absent or
  // malformed. The number 4294967297 is 2^32 + 1 and would turn into 1 if cut to 32 bits, so the
  // range has to be checked before narrowing. A pack may be absent but not incomplete, and after
  // the object only whitespace may follow.
  const Case cases[] = {
      {record_text(), true},
      {record_text({{"sha256", std::string(64, 'A')}}), true},
      {record_text({{"extra", 1}}), true},
      {record_text({{"pack", gone}}), true},
      {record_text({{"installedTreeSha256", nullptr}}), false},
      {record_text({{"installedTreeSha256", gone}}), false},
      {record_text({{"installedTreeSha256", tree63}}), false},
      {record_text({{"installedTreeSha256", tree63 + "g"}}), false},
      {record_text({{"schema", 1}, {"installedTreeSha256", nullptr}}), true},
      {record_text({{"schema", 1}, {"installedTreeSha256", gone}}), true},
      {record_text({{"schema", 1}, {"installedTreeSha256", tree63}}), true},
      {record_text({{"schema", 3}}), false},
      {record_text({{"schema", 4294967297ULL}}), false},
      {record_text({{"sha256", std::string(63, 'a')}}), false},
      {record_text({{"licenseFiles", gone}}), false},
      {record_text({{"licenseFiles", {1}}}), false},
      {record_text({{"importedAtUnix", -1}}), false},
      {record_text({{"importedAtUnix", 1.5}}), false},
      {record_text({{"pack", {{"id", "x"}}}}), false},
      {record_text() + " x", false},
      {record_text() + "\n ", true},
      {R"({"schema": 1, "schema": 1})", false},
      {"[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_skill_import_provenance(c.text).has_value(), c.valid) << c.text;
  // Upper-case digits are accepted and also kept as written, so comparing hashes from a record is
  // sensitive to case.
  EXPECT_EQ(parse_skill_import_provenance(record_text({{"sha256", std::string(64, 'A')}}))->sha256,
            std::string(64, 'A'));
}

class ProvenanceFileTest : public testing::SkillsTest {
 protected:
  stdfs::path skill() const { return root() / "skill"; }
  stdfs::path record() const { return skill() / ".tarvo-skill-import.json"; }
  void SetUp() override {
    // This override hides the fixture's own SetUp, which therefore has to be called explicitly.
    SkillsTest::SetUp();
    stdfs::create_directories(skill());
  }
};

TEST_F(ProvenanceFileTest, WrittenRecordReadsBackEqual) {
  ASSERT_TRUE(write_skill_import_provenance(skill(), sample()));
  EXPECT_EQ(read_skill_import_provenance(skill()), sample());
  const std::string text = read_file(record());
  // The record is indented by two spaces, begins with the schema and has no newline after the last
  // brace.
  EXPECT_TRUE(text.starts_with("{\n  \"schema\": 2,\n  \"sha256\": \"")) << text;
  EXPECT_TRUE(text.ends_with("\n}")) << text;
  // The temporary name must be gone after a successful write, or it would remain as an extra file
  // in the skill.
  EXPECT_FALSE(stdfs::exists(skill() / ".tarvo-skill-import.json.tmp"));

  SkillImportProvenance bare = sample();
  bare.pack.reset();
  // Without this the second write would be refused, because a record already exists.
  stdfs::remove(record());
  ASSERT_TRUE(write_skill_import_provenance(skill(), bare));
  EXPECT_EQ(read_skill_import_provenance(skill()), bare);
}

TEST_F(ProvenanceFileTest, NeverWritesOverARecord) {
  write_file(record(), "old");
  EXPECT_EQ(write_skill_import_provenance(skill(), sample()).error(),
            "já existe um manifesto de importação; a skill foi preservada");
  EXPECT_EQ(read_file(record()), "old");
  // A link to an existing entry counts as a record.
  stdfs::remove(record());
  write_file(root() / "target", "other");
  stdfs::create_symlink(root() / "target", record());
  EXPECT_TRUE(write_skill_import_provenance(skill(), sample()).error().starts_with("já existe"));
  // The write must neither replace the link nor go through it to the file it points to.
  EXPECT_EQ(read_file(root() / "target"), "other");
}

TEST_F(ProvenanceFileTest, LeftoverTemporaryFilesAreReplacedNotFollowed) {
  write_file(skill() / ".tarvo-skill-import.json.tmp", "leftover");
  ASSERT_TRUE(write_skill_import_provenance(skill(), sample()));
  EXPECT_EQ(read_skill_import_provenance(skill()), sample());

  stdfs::remove(record());
  write_file(root() / "outside", "keep");
  // Opening this name for writing in the usual way would follow the link and overwrite the file
  // outside the skill, which is why its content is checked afterwards.
  stdfs::create_symlink(root() / "outside", skill() / ".tarvo-skill-import.json.tmp");
  ASSERT_TRUE(write_skill_import_provenance(skill(), sample()));
  EXPECT_EQ(read_file(root() / "outside"), "keep");

  stdfs::remove(record());
  make_fifo(skill() / ".tarvo-skill-import.json.tmp");  // opening it for writing would wait for a reader
  ASSERT_TRUE(write_skill_import_provenance(skill(), sample()));
  EXPECT_EQ(read_skill_import_provenance(skill()), sample());
}

TEST_F(ProvenanceFileTest, PlantedRecordsReadAsNone) {
  // The fifo has no writer, so a blocking open for reading would hang the test instead of
  // returning no record.
  make_fifo(record());
  EXPECT_FALSE(read_skill_import_provenance(skill()));
  stdfs::remove(record());
  // The target is a complete valid record, which leaves the link as the only reason to return
  // nothing.
  write_file(root() / "real.json", json::dump_pretty(kSkillImportProvenance.encode(sample())));
  stdfs::create_symlink(root() / "real.json", record());
  EXPECT_FALSE(read_skill_import_provenance(skill()));
  stdfs::remove(record());
  // Trailing whitespace is accepted by the parser, so what rules this record out is its size of
  // more than 2 MiB.
  write_file(record(), record_text() + std::string(2 * 1024 * 1024, ' '));
  EXPECT_FALSE(read_skill_import_provenance(skill()));
  stdfs::remove(record());
  stdfs::create_directories(record());
  EXPECT_FALSE(read_skill_import_provenance(skill()));
  EXPECT_FALSE(read_skill_import_provenance(root() / "absent"));
}

TEST_F(ProvenanceFileTest, SourceNameComesFromTheRepositoryOrTheFolder) {
  // The .git folder marks repo as a repository. Its skills folder takes the repository's name,
  // while tools and a folder outside any such layout keep their own.
  stdfs::create_directories(root() / "repo" / ".git");
  stdfs::create_directories(root() / "repo" / "skills");
  stdfs::create_directories(root() / "repo" / "tools");
  stdfs::create_directories(root() / "packs" / "p");
  EXPECT_EQ(skill_import_source_name(root() / "repo" / "skills"), "repo");
  EXPECT_EQ(skill_import_source_name(root() / "repo" / "tools"), "tools");
  EXPECT_EQ(skill_import_source_name(root() / "packs" / "p"), "p");
  // The root directory has no last component to use, and the name in the next check is not valid
  // UTF-8, so both end at the fixed fallback name.
  EXPECT_EQ(skill_import_source_name("/"), "pasta-local");
  EXPECT_EQ(skill_import_source_name(root() / "caf\xE9"), "pasta-local");
}

}  // namespace
}  // namespace tarvo::skills

/*
 * Checks the reading and validation of a pack manifest: first as text matched against the skill
 * folders found in a source, then as a file on disk. Most tests start from one valid manifest,
 * change a few keys through manifest_text and compare the single message that comes back, so the
 * order of the checks is tested along with the rules. The fingerprint belongs to the exact bytes,
 * not to the parsed fields. The file tests add what has to hold before parsing: a plain file
 * within the size limit.
 */
#include "skills/pack_manifest.h"

#include "skills_env.h"
#include "support/hash.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

// The parser tests match on the folder names; these paths are not created here.
const std::vector<SkillEntry> kEntries = {{"review", "/src/review"}, {"tests", "/src/tests"}};

// A valid manifest with `changes` applied (a null value removes the key).
std::string manifest_text(const Json& changes = Json::object()) {
  Json m = {{"schema", 1},         {"id", "dev-team"},
            {"name", "Dev Team"},  {"version", "1.0.0"},
            {"description", "d"},  {"sourceRevision", "abc123"},
            {"skillFolders", {"review", "tests"}},
            {"dependencies", {"python3"}}};
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    // Null is used up as the sign for removal, so this helper cannot produce a key whose value is
    // null.
    if (it.value().is_null()) {
      m.erase(it.key());
    } else {
      m[it.key()] = it.value();
    }
  }
  return json::dump_compact(m);
}

// Reduces a parse to "ok" or its error text, which lets one table hold accepted and refused
// manifests side by side.
std::string outcome(std::string_view text, const std::vector<SkillEntry>& entries = kEntries) {
  auto parsed = parse_skill_pack_manifest(text, entries);
  return parsed ? std::string("ok") : parsed.error();
}

// The running number keeps the items distinct, so a long list can fail on its length but not on
// the rule against duplicates.
Json labels(size_t n, const std::string& stem = "item ") {
  Json out = Json::array();
  for (size_t i = 0; i < n; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

TEST(PackManifestTest, ParsesTheFieldsAsWritten) {
  // The padded name and the unknown key are both accepted. The name comes back with its spaces,
  // since trimming is left to a later step, and the unknown key leaves no trace in the parsed
  // manifest.
  const std::string text = manifest_text({{"name", " Dev Team "}, {"extra", {1, 2}}});
  const auto parsed = parse_skill_pack_manifest(text, kEntries).value();
  EXPECT_EQ(parsed.manifest, (SkillPackManifest{1, "dev-team", " Dev Team ", "1.0.0", "d", "abc123",
                                                 {"review", "tests"}, {"python3"}, {}, {}}));
  // The hash covers the text as passed in, so even the unknown key and the spacing count.
  EXPECT_EQ(parsed.sha256, hash::sha256_hex(text));
  // Same fields, other spacing: another fingerprint.
  const auto spaced = parse_skill_pack_manifest(json::dump_pretty(Json::parse(text)), kEntries).value();
  EXPECT_EQ(spaced.manifest, parsed.manifest);
  EXPECT_NE(spaced.sha256, parsed.sha256);
}

TEST(PackManifestTest, MessagesComeInTheirOrder) {
  const std::string invalid = "o manifesto tarvo-skill-pack.json é inválido: ";
  const std::string identity(kManifestIdentity);
  struct Case {
    std::string text;
    std::string expected;
  };
  // Positions count from column 1. In the duplicate row the second key's closing quote is column
  // 22; in the trailing row the added space is at size + 1 and the x at size + 2. Rows with two
  // faults fix the order: schema before id, a missing folder before a later one with the wrong
  // case, dependencies before executables. List items are compared after trimming and without
  // regard to case, so "a" and " A\t" collide, while 256 letters within outer blanks still fit.
  // The same item may appear in two different lists.
  const Case cases[] = {
      {"not json", invalid + "expected ident at line 1 column 2"},
      {R"({"schema": 1, "schema": 1})", invalid + "duplicate field `schema` at line 1 column 22"},
      {manifest_text() + " x",
       invalid + "trailing characters at line 1 column " + std::to_string(manifest_text().size() + 2)},
      {"[1]", invalid + "invalid type: sequence, expected struct SkillPackManifest"},
      {manifest_text({{"schema", "1"}}), invalid + "invalid type: string \"1\", expected u32"},
      {manifest_text({{"skillFolders", nullptr}}), invalid + "missing field `skillFolders`"},
      {manifest_text({{"description", Json()}}) , "ok"},
      // The schema is checked before anything else is looked at.
      {manifest_text({{"schema", 2}, {"id", ".."}, {"skillFolders", Json::array()}}), std::string(kManifestSchema)},
      {manifest_text({{"id", std::string(80, 'a')}}), "ok"},
      {manifest_text({{"id", std::string(81, 'a')}}), identity},
      {manifest_text({{"id", "a b"}}), identity},
      {manifest_text({{"id", "a/b"}}), identity},
      {manifest_text({{"id", "caf\u00e9"}}), identity},
      {manifest_text({{"id", ".."}}), identity},
      {manifest_text({{"id", ".a..b"}}), "ok"},
      {manifest_text({{"name", "  "}}), identity},
      {manifest_text({{"name", "Pack\n"}}), identity},
      {manifest_text({{"name", std::string(120, 'n')}}), "ok"},
      {manifest_text({{"name", std::string(121, 'n')}}), identity},
      {manifest_text({{"version", std::string(81, 'v')}}), identity},
      {manifest_text({{"description", ""}}), "ok"},
      {manifest_text({{"description", "  "}}), "ok"},
      {manifest_text({{"description", "a\u0085b"}}), identity},
      {manifest_text({{"description", std::string(1001, 'd')}}), identity},
      {manifest_text({{"sourceRevision", ""}}), std::string(kManifestSourceRevision)},
      {manifest_text({{"sourceRevision", " "}}), std::string(kManifestSourceRevision)},
      {manifest_text({{"skillFolders", Json::array()}}), std::string(kManifestFolderCount)},
      {manifest_text({{"skillFolders", {"review", "Review"}}}), std::string(kManifestBadFolder)},
      {manifest_text({{"skillFolders", {"review", "."}}}), std::string(kManifestBadFolder)},
      {manifest_text({{"skillFolders", {"review", "a b"}}}), std::string(kManifestBadFolder)},
      {manifest_text({{"skillFolders", {"missing", "Review"}}}),
       "o manifesto declara a skill “missing”, mas SKILL.md não foi encontrado"},
      {manifest_text({{"dependencies", labels(128)}}), "ok"},
      {manifest_text({{"dependencies", labels(129)}, {"executables", {""}}}),
       "o manifesto de skills excede 128 itens em dependencies"},
      {manifest_text({{"executables", {"a", " A\t"}}}),
       "o manifesto de skills contém um item inválido ou duplicado em executables"},
      {manifest_text({{"capabilities", {" \t" + std::string(256, 'c') + "\n "}}}), "ok"},
      {manifest_text({{"capabilities", {std::string(257, 'c')}}}),
       "o manifesto de skills contém um item inválido ou duplicado em capabilities"},
      {manifest_text({{"capabilities", {"a\u0001b"}}}),
       "o manifesto de skills contém um item inválido ou duplicado em capabilities"},
      {manifest_text({{"dependencies", {"same"}}, {"capabilities", {"same"}}}), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(PackManifestTest, FolderCountLimits) {
  std::vector<SkillEntry> entries;
  Json folders = Json::array();
  // Every folder gets a matching entry, so the count is the one thing wrong with 201 of them.
  // Erasing index 200 then leaves 200, the largest number accepted.
  for (int i = 0; i < 201; ++i) {
    entries.push_back({"s" + std::to_string(i), "/src"});
    folders.push_back("s" + std::to_string(i));
  }
  EXPECT_EQ(outcome(manifest_text({{"skillFolders", folders}}), entries), kManifestFolderCount);
  folders.erase(200);
  EXPECT_EQ(outcome(manifest_text({{"skillFolders", folders}}), entries), "ok");
  // A source that is itself a skill has the one entry ".", which no folder matches.
  EXPECT_EQ(outcome(manifest_text({{"skillFolders", {"review"}}}), {{".", "/src"}}),
            "o manifesto declara a skill “review”, mas SKILL.md não foi encontrado");
}

class PackManifestFileTest : public testing::SkillsTest {
 protected:
  // Reads from root() on every call, so a test can swap what lies under the manifest's name and
  // ask again.
  Result<std::optional<ParsedSkillPackManifest>> read() { return read_skill_pack_manifest(root(), kEntries); }
};

// Absence is a success with an empty optional, which callers must tell apart from an error.
TEST_F(PackManifestFileTest, NoFileIsNoPack) { EXPECT_FALSE(read().value()); }

TEST_F(PackManifestFileTest, OnlyAPlainFileWithinTheLimit) {
  const std::string text = manifest_text();
  // Trailing spaces are valid JSON whitespace, so the text grows to exactly kMaxPackManifestBytes
  // and still parses.
  const std::string padded = text + std::string(kMaxPackManifestBytes - text.size(), ' ');
  write_file(root() / "real.json", padded);
  // The target is a valid manifest within the limit, so the refusal can come only from the link
  // itself.
  stdfs::create_symlink(root() / "real.json", root() / "tarvo-skill-pack.json");
  EXPECT_EQ(read().error(), kManifestNotPlainFile);
  // Removing a symbolic link deletes the link and leaves real.json in place.
  stdfs::remove(root() / "tarvo-skill-pack.json");
  // A fifo without a writer would block a plain open for reading, so the kind of entry has to be
  // found out without waiting on it.
  make_fifo(root() / "tarvo-skill-pack.json");
  EXPECT_EQ(read().error(), kManifestNotPlainFile);
  stdfs::remove(root() / "tarvo-skill-pack.json");
  stdfs::create_directories(root() / "tarvo-skill-pack.json");
  EXPECT_EQ(read().error(), kManifestNotPlainFile);
  stdfs::remove(root() / "tarvo-skill-pack.json");

  write_file(root() / "tarvo-skill-pack.json", padded);
  // The padding belongs to the fingerprint, although it adds nothing to the parsed fields.
  EXPECT_EQ(read().value()->sha256, hash::sha256_hex(padded));
  // One more space puts the file a single byte over the limit; the JSON itself would still be
  // valid.
  write_file(root() / "tarvo-skill-pack.json", padded + " ");
  EXPECT_EQ(read().error(), "o manifesto do pack excede o limite de 256 KB");
}

}  // namespace
}  // namespace tarvo::skills

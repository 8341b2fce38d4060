/*
 * Checks the summary built for a skill pack, above all its lock fingerprint, which ties together
 * the manifest, the declared folders and the content of each declared skill. The tests write a
 * pack below root(), read its manifest against a list of entries, and pass both to
 * skill_pack_details, or to skill_pack_details_from_hashes when the folder hashes are already
 * known. Values are compared with a separate Python computation, and then with each other after
 * one thing on disk or in the input has changed. The manifest must be written before manifest() is
 * called, and the entries must contain the folders it declares.
 */
#include "skills/pack_details.h"

#include "skills/pack_manifest.h"
#include "skills/source_documents.h"
#include "skills/tree.h"
#include "skills_env.h"
#include "support/process.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

// The fingerprints computed independently with Python's hashlib: the tree
// hash, the payload hash over the inherited documents, and the pack lock.
constexpr const char* kReferenceScript = R"PY(
import hashlib, os, struct, sys
pack, folder = os.fsencode(sys.argv[1]), sys.argv[2]

def walk(root, rel, h):
    for name in sorted(os.listdir(os.path.join(root, rel) if rel else root)):
        if not rel and name == b".tarvo-skill-import.json":
            continue
        path = rel + b"/" + name if rel else name
        full = os.path.join(root, path)
        text = path.decode("utf-8", "replace").replace("\\", "/").encode()
        if os.path.isdir(full):
            h.update(b"directory\0" + text + b"\0")
            walk(root, path, h)
        else:
            data = open(full, "rb").read()
            h.update(b"file\0" + text + b"\0" + struct.pack(">Q", len(data)) + data)

tree = hashlib.sha256()
walk(os.path.join(pack, folder.encode()), b"", tree)
tree = tree.hexdigest()
docs = sorted(n for n in os.listdir(pack) if n.lower() in (b"license", b"notice", b"copying"))
payload = hashlib.sha256(b"tarvo-skill-import-v1\0" + tree.encode())
for name in docs:
    data = open(os.path.join(pack, name), "rb").read()
    payload.update(b"\0source-document\0" + name + b"\0" + struct.pack(">Q", len(data)) + data)
payload = payload.hexdigest()
manifest = hashlib.sha256(open(os.path.join(pack, b"tarvo-skill-pack.json"), "rb").read()).hexdigest()
lock = hashlib.sha256(b"tarvo-skill-pack-lock-v1\0" + manifest.encode() + b"\0" + folder.encode() + b"\0" + payload.encode())
print(tree, payload, lock.hexdigest())
)PY";

class PackDetailsTest : public testing::SkillsTest {
 protected:
  stdfs::path pack() const { return root() / "pack"; }

  // The first value() unwraps the result and the second the optional, so a test that has not
  // written a valid manifest fails here and not in its later checks.
  ParsedSkillPackManifest manifest(const std::vector<SkillEntry>& entries) {
    return read_skill_pack_manifest(pack(), entries).value().value();
  }
  // The argument is pasted in as raw JSON, so it has to be a complete array. Name, version and
  // description carry outer spaces on purpose: the details are expected to hold "Dev Team" where
  // the manifest says "  Dev Team ".
  void write_manifest(const std::string& folders_json) {
    write_file(pack() / "tarvo-skill-pack.json",
               R"({"schema": 1, "id": "dev-team", "name": "  Dev Team ", "version": " 1.0.0",)"
               R"( "description": " Tools ", "skillFolders": )" + folders_json + R"(, "capabilities": ["review"]})");
  }
};

TEST_F(PackDetailsTest, FingerprintsMatchAnIndependentComputation) {
  write_manifest(R"(["review"])");
  write_file(pack() / "LICENSE", "MIT terms\n");
  write_file(pack() / "review" / "SKILL.md", "---\nname: Review\n---\nbody\n");
  write_file(pack() / "review" / "scripts" / "run.sh", "#!/bin/sh\necho ok\n");
  // On POSIX the backslash is an ordinary character, so this is one file and not a folder a with a
  // file b. The script hashes its path as a/b, and the tree hash has to treat the separator in the
  // same way.
  write_file(pack() / "review" / "a\\b", "odd name");
  const std::vector<SkillEntry> entries = {{"review", pack() / "review"}};

  const auto tree = inspect_skill_tree_with_size(pack() / "review").value();
  // The license sits in the pack root, outside the skill, so it is absent from the tree hash and
  // enters through the payload hash instead. That is why exactly one document is expected.
  const auto documents = read_inherited_skill_source_documents(pack() / "review", pack(), tree.license_files);
  ASSERT_EQ(documents.size(), 1u);
  const std::string payload = hash_skill_import_payload(tree.tree_sha256, documents);
  const auto details = skill_pack_details(pack(), manifest(entries), entries).value().value();

  process::RunOptions run;
  // With -c, Python puts the arguments after the script text into sys.argv from index 1: the pack
  // path and then the folder name.
  run.spawn.argv = {tarvo::testing::python3(), "-c", kReferenceScript, pack().string(), "review"};
  auto out = process::run_bounded(run, process::deadline_in(std::chrono::seconds(60)));
  ASSERT_TRUE(out && out->status.success()) << (out ? out->err : out.error());
  // print() separates its values with single spaces and ends with a newline, so one comparison
  // covers the tree, payload and lock hashes together.
  EXPECT_EQ(out->out, tree.tree_sha256 + " " + payload + " " + details.lock_sha256 + "\n");

  EXPECT_EQ(kSkillPackDetails.encode(details),
            Json::parse(R"({"id":"dev-team","name":"Dev Team","version":"1.0.0","description":"Tools",)"
                        R"("sourceRevision":null,"dependencies":[],"executables":[],"capabilities":["review"],)"
                        R"("lockSha256":")" + details.lock_sha256 + R"("})"));
  // Decoding what was just encoded must give an equal value, including the absent source revision
  // that is written as null.
  EXPECT_EQ(parse_skill_pack_details(kSkillPackDetails.encode(details)).value(), details);
}

TEST_F(PackDetailsTest, LockFromHashesIgnoresPairOrderButNotCase) {
  write_manifest(R"(["b", "a"])");
  for (const char* folder : {"a", "b"}) write_file(pack() / folder / "SKILL.md", folder);
  const std::vector<SkillEntry> entries = {{"a", pack() / "a"}, {"b", pack() / "b"}};
  const auto parsed = manifest(entries);
  const std::string ha(64, 'a'), hb(64, 'b');
  // Both lists hold the same pairs in a different order, and the manifest declares b before a, so
  // the order of the pairs passed in must not reach the lock.
  const std::vector<SkillFolderHash> forward = {{"a", ha}, {"b", hb}}, backward = {{"b", hb}, {"a", ha}};
  const auto one = skill_pack_details_from_hashes(parsed, forward).value().value();
  EXPECT_EQ(skill_pack_details_from_hashes(parsed, backward).value().value(), one);
  // Upper-case digits are still accepted as a hash, but they are not folded to lower case first:
  // the same digest written as A instead of a gives another lock.
  const std::vector<SkillFolderHash> upper = {{"a", std::string(64, 'A')}, {"b", hb}};
  EXPECT_NE(skill_pack_details_from_hashes(parsed, upper).value().value().lock_sha256, one.lock_sha256);

  // Each row breaks the one-to-one match with the declared folders or the form of a hash: b
  // missing, an undeclared c, a given twice in place of b, 63 digits instead of 64, and 64
  // characters of which the last is not hexadecimal.
  const std::vector<std::vector<SkillFolderHash>> bad = {
      {{"a", ha}},
      {{"a", ha}, {"b", hb}, {"c", ha}},
      {{"a", ha}, {"a", ha}},
      {{"a", ha}, {"b", std::string(63, 'b')}},
      {{"a", ha}, {"b", std::string(63, 'b') + "g"}},
  };
  for (const auto& pairs : bad) EXPECT_EQ(skill_pack_details_from_hashes(parsed, pairs).error(), kPackLockIncomplete);
  // No manifest is not an error: the result succeeds and holds an empty optional, here and in the
  // call that reads the disk.
  EXPECT_FALSE(skill_pack_details_from_hashes(std::nullopt, forward).value());
  EXPECT_FALSE(skill_pack_details(pack(), std::nullopt, entries).value());
}

TEST_F(PackDetailsTest, OnlyDeclaredSkillsCountAndTheyMustStillBeThere) {
  write_manifest(R"(["a"])");
  write_file(pack() / "a" / "SKILL.md", "a");
  write_file(pack() / "extra" / "SKILL.md", "x");
  std::vector<SkillEntry> entries = {{"a", pack() / "a"}, {"extra", pack() / "extra"}};
  const auto parsed = manifest(entries);
  const auto before = skill_pack_details(pack(), parsed, entries).value().value();
  write_file(pack() / "extra" / "more", "changed");
  stdfs::create_symlink("/", pack() / "extra" / "link");  // never inspected
  EXPECT_EQ(skill_pack_details(pack(), parsed, entries).value().value(), before);

  // A document in the pack root changes the lock although no file inside the declared skill was
  // touched.
  write_file(pack() / "NOTICE", "inherited by every declared skill");
  EXPECT_NE(skill_pack_details(pack(), parsed, entries).value().value().lock_sha256, before.lock_sha256);

  // The manifest still declares a, but the entry list no longer offers it, so the lookup fails by
  // folder name even though the folder is still on disk.
  entries.erase(entries.begin());
  EXPECT_EQ(skill_pack_details(pack(), parsed, entries).error(), "a skill “a” não está mais na origem");
  entries = {{"a", pack() / "a"}};
  // The same kind of link that was ignored in extra stops the whole computation once it lies in a
  // declared skill.
  stdfs::create_symlink("/", pack() / "a" / "link");
  EXPECT_EQ(skill_pack_details(pack(), parsed, entries).error(), kTreeHasLink);
}

TEST_F(PackDetailsTest, PackLimitCountsTreesAndDocuments) {
  EXPECT_TRUE(validate_skill_pack_size(kMaxPackBytes));
  EXPECT_EQ(validate_skill_pack_size(kMaxPackBytes + 1).error(),
            "o pack excede o limite seguro de 100 MB; divida-o em packs menores");

  // Five skills one byte short of 20 MiB, each inheriting a one-byte NOTICE,
  // make exactly 100 MiB; sparse files keep the fixture off the disk.
  std::string folders;
  std::vector<SkillEntry> entries;
  for (int i = 0; i < 5; ++i) {
    const std::string folder = "s" + std::to_string(i);
    folders += (i ? ", \"" : "\"") + folder + "\"";
    write_file(pack() / folder / "SKILL.md", "x");
    write_file(pack() / folder / "data", "");
    // SKILL.md adds 1 byte to the kMaxTreeBytes - 2 of data, and the inherited NOTICE adds 1 more,
    // which brings each skill's share to exactly kMaxTreeBytes.
    stdfs::resize_file(pack() / folder / "data", kMaxTreeBytes - 2);
    entries.push_back({folder, pack() / folder});
  }
  write_file(pack() / "NOTICE", "n");
  write_manifest("[" + folders + "]");
  const auto parsed = manifest(entries);
  EXPECT_TRUE(skill_pack_details(pack(), parsed, entries));
  // This byte brings the tree of s4 to kMaxTreeBytes without going over it, so the limit that is
  // passed is the one for the pack: the total is now one byte above it.
  write_file(pack() / "s4" / "one", "1");
  EXPECT_EQ(skill_pack_details(pack(), parsed, entries).error(), kPackTooLarge);
}

}  // namespace
}  // namespace tarvo::skills

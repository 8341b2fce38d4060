#include "skills/builtin_pack.h"

#include "import_env.h"
#include "testlib/invoke_script.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

class BuiltinPack : public testing::ImportTest {
 protected:
  stdfs::path base() const { return root() / "tmp" / "Tarvo" / "skill-packs"; }

  // One call through a tarvo-invoke process of its own, as the window
  // would make it.
  Result<Json> invoke(const std::string& name, const Json& args) { return tarvo::testing::invoke_command(name, args); }
};

TEST_F(BuiltinPack, CarriedTableHasThePackLayout) {
  const auto table = hadro_pack_table();
  EXPECT_EQ(table.size(), 73u);
  size_t design = 0;
  for (const auto& asset : table) design += asset.path.starts_with("02-ui-ux-design/") ? 1 : 0;
  EXPECT_EQ(design, 47u);
}

TEST_F(BuiltinPack, PublishesOnceAndImportsThroughTheProcess) {
  set_env("TMPDIR", (root() / "tmp").string());
  stdfs::create_directories(root() / "tmp");
  const Json first = invoke("prepare_builtin_hadro_skill_pack", Json::object()).value();
  const stdfs::path published = base() / "hadro-dev-team-1.0.0";
  EXPECT_EQ(first, (Json{{"sourcePath", published.string()}, {"packName", "Hadro Dev Team"}}));
  size_t files = 0;
  for (const auto& item : stdfs::recursive_directory_iterator(published)) files += item.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 73u);

  const auto written = snapshot(root() / "tmp");
  EXPECT_EQ(invoke("prepare_builtin_hadro_skill_pack", Json::object()).value(), first);
  EXPECT_EQ(snapshot(root() / "tmp"), written);

  Json shown =
      invoke(
          "preview_skill_import",
          Json{{"request",
                {{"sourcePath", first["sourcePath"]}, {"scope", "project"}, {"projectPath", project_dir().string()}}}})
          .value();
  EXPECT_EQ(shown["pack"]["id"], "hadro-dev-team-quality");
  ASSERT_EQ(shown["candidates"].size(), 18u);
  std::vector<std::string> names;
  for (const Json& c : shown["candidates"]) {
    EXPECT_TRUE(c["compatible"]) << c;
    EXPECT_TRUE(c["warning"].is_null()) << c;
    names.push_back(c["folderName"]);
  }
  EXPECT_EQ(names.front(), "01-po-feature-spec");
  EXPECT_EQ(names.back(), "79-react-useeffect-review");
  EXPECT_EQ(shown["candidates"][1]["name"], "ui-ux-design");
  const Json done = invoke("import_skills", Json{{"request", import_request(shown, names)}}).value();
  EXPECT_EQ(done["imported"].size(), 18u);
  EXPECT_TRUE(stdfs::exists(project_skills() / "02-ui-ux-design" / "data" / "stacks" / "react.csv"));

  // An edited copy is left alone; the pack goes beside it.
  write_file(published / "NOTICE", "edited\n");
  const Json beside = invoke("prepare_builtin_hadro_skill_pack", Json::object()).value();
  const std::string path = beside["sourcePath"];
  EXPECT_TRUE(path.starts_with(published.string() + "-"));
  EXPECT_EQ(path.size(), published.string().size() + 17);
  EXPECT_EQ(read_file(published / "NOTICE"), "edited\n");
}

TEST_F(BuiltinPack, TableChecks) {
  set_env("TMPDIR", (root() / "tmp").string());
  stdfs::create_directories(root() / "tmp");
  const std::vector<EmbeddedFile> base_table = {{"LICENSE", "l"}, {"NOTICE", "n"}, {"tarvo-skill-pack.json", "{}"}};
  struct Case {
    std::vector<EmbeddedFile> extra;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"/abs", "x"}}, std::string(kPackTableBadPath)},
      {{{"a/../b", "x"}}, std::string(kPackTableBadPath)},
      {{{"./a", "x"}}, std::string(kPackTableBadPath)},
      {{{"LICENSE", "again"}}, std::string(kPackTableDuplicate)},
  };
  for (const Case& c : cases) {
    auto table = base_table;
    table.insert(table.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(prepare_builtin_skill_pack(table).error(), c.error) << c.extra[0].path;
  }
  EXPECT_EQ(prepare_builtin_skill_pack(std::span(base_table).first(2)).error(), std::string(kPackTableIncomplete));
  EXPECT_FALSE(stdfs::exists(base()));

  stdfs::create_directories(root() / "tmp" / "Tarvo");
  stdfs::create_directory_symlink(root(), base());
  EXPECT_EQ(prepare_builtin_hadro_skill_pack_blocking().error(),
            "a pasta de cache de pack Hadro não é uma pasta local segura");
}

}  // namespace
}  // namespace tarvo::skills

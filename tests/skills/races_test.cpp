// The project's own folders swapped for a link to a copy of them outside the
// project, over and over, while skills are imported, updated, switched,
// rolled back and installed and pipeline programs imported and removed: no swap may let a
// request write, move or remove anything outside, nor leave a staging
// folder behind.
#include <fcntl.h>
#include <stdio.h>

#include <cctype>

#include "import_env.h"
#include "pipelines/import.h"
#include "support/fd.h"
#include "support/fs.h"
#include "testlib/swapper.h"

namespace tarvo::skills {
namespace {

namespace stdfs = std::filesystem;

// Rounds of each row; each round is one or two requests.
constexpr int kRounds = 100;

enum class Op { import, update, toggle, rollback, install, import_program, remove_program };

struct Race {
  Op op;
  const char* swapped;  // relative to the project
};
void PrintTo(const Race& race, std::ostream* out) { *out << race.swapped; }

class SkillsRacesTest : public testing::ImportTest, public ::testing::WithParamInterface<Race> {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    make_pack({"alpha", "beta"});
    ASSERT_TRUE(call("import_skills", import_request(preview(pack()), {"alpha"})));
    write_file(pack() / "alpha" / "notes.md", "notes of alpha, version two\n");
    make_pack({"alpha", "beta"}, "2.0.0");
    const Json shown = preview(pack());
    update_ = import_request(shown, {"alpha"});
    new_skill_ = import_request(shown, {"beta"});
    ASSERT_TRUE(call("import_skills", update_));  // alpha 2.0.0, with 1.0.0 as its rollback copy
    write_file(root() / "flow.json", R"({"id": "flow", "name": "Flow", "description": "", "steps": [{"id": "one", "promptTemplate": "x"}],
                                         "limits": {"maxCycles": 1, "maxDurationSeconds": 60, "maxDelegations": 0}})");
    stdfs::create_directories(project_dir() / ".vund" / "pipelines");
    for (const char* folder : {"skills", ".tarvo-skill-backups", "pipelines"}) {
      held_[folder] = Fd(::open((project_dir() / ".vund" / folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_TRUE(held_[folder]) << folder;
    }
  }

  Json skill(Json extra = Json::object()) {
    Json request{{"scope", "project"}, {"projectPath", project_dir().string()}, {"folderName", "alpha"}};
    request.update(extra);
    return request;
  }
  bool rollback() { return call("rollback_vund_skill", skill()).has_value(); }

  bool import_program() {
    pipelines::ImportPipelineProgramRequest request;
    request.target = {binary(), "project", project_dir().string()};
    request.source_path = (root() / "flow.json").string();
    return pipelines::import_pipeline_program_blocking(request).has_value();
  }
  bool remove_program() {
    return pipelines::remove_pipeline_program_blocking({{binary(), "project", project_dir().string()}, "flow"})
        .has_value();
  }

  // Removes `name` from the real folder, wherever the swaps have put it.
  void remove_from(const char* folder, const char* name) { fs::remove_tree_at(held_[folder].get(), name); }

  // The entries of a real folder whose names begin with a dot or, in the
  // backup root, do not end in ".previous": what a request left half done.
  std::vector<std::string> leftovers(const char* folder) {
    std::vector<std::string> out;
    const Fd listing(::openat(held_[folder].get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const auto& entry : stdfs::directory_iterator("/proc/self/fd/" + std::to_string(listing.get()))) {
      const std::string name = entry.path().filename();
      const bool kept = std::string_view(folder) == ".tarvo-skill-backups" ? name.ends_with(".previous")
                                                                            : !name.starts_with(".");
      if (!kept) out.push_back(name);
    }
    return out;
  }

  // One round of the row's requests; whether it went through.
  bool round() {
    switch (GetParam().op) {
      case Op::import: return call("import_skills", new_skill_) && (remove_from("skills", "beta"), true);
      case Op::update: {
        const bool back = rollback();  // to the version the update replaces
        return call("import_skills", update_) || back;
      }
      case Op::toggle: {
        const bool done = call("set_vund_skill_enabled", skill({{"enabled", !enabled_}})).has_value();
        if (done) enabled_ = !enabled_;
        return done;
      }
      case Op::rollback: return rollback();
      case Op::install: {
        const Json request{{"scope", "project"}, {"projectPath", project_dir().string()}};
        return call("install_builtin_development_skill", request) &&
               (remove_from("skills", "tarvo-development-quality"), true);
      }
      case Op::import_program: return import_program() && (remove_from("pipelines", "flow"), true);
      case Op::remove_program: return (import_program(), remove_program());
    }
    return false;
  }

  Json update_, new_skill_;
  bool enabled_ = true;
  std::map<std::string, Fd> held_;
};

TEST_P(SkillsRacesTest, NoSwapLeadsARequestOutsideTheProject) {
  const stdfs::path real = project_dir() / GetParam().swapped;
  const stdfs::path outside = root() / "outside";
  const stdfs::path link = real.parent_path() / "swap";
  if (GetParam().op == Op::remove_program) {
    ASSERT_TRUE(import_program());  // the copy outside holds one too
  }
  stdfs::copy(real, outside, stdfs::copy_options::recursive);
  const auto decoy = snapshot(outside);
  stdfs::create_directory_symlink(outside, link);
  // Every tenth round runs with the swaps held and the real folder in
  // place: it must go through, whatever the racing rounds before it left.
  int held = 0;
  {
    tarvo::testing::Swapper swapper(real, link);
    for (int i = 0; i < kRounds && snapshot(outside) == decoy; ++i) {
      if (i % 10 != 9) {
        (void)round();
        continue;
      }
      swapper.hold();
      EXPECT_TRUE(round()) << "round " << i << ", nothing swapped";
      ++held;
      swapper.release();
    }
  }
  EXPECT_EQ(snapshot(outside), decoy);
  EXPECT_EQ(held, kRounds / 10);
  for (const char* folder : {"skills", ".tarvo-skill-backups", "pipelines"}) {
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{}) << folder;
  }
}

std::string row_name(const ::testing::TestParamInfo<Race>& info) {
  static constexpr const char* kOps[] = {"Import",  "Update",        "Toggle",       "Rollback",
                                         "Install", "ImportProgram", "RemoveProgram"};
  std::string name = std::string(kOps[static_cast<int>(info.param.op)]) + "_";
  for (const char c : std::string_view(info.param.swapped)) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SkillsRacesTest,
    ::testing::Values(Race{Op::import, ".vund/skills"}, Race{Op::import, ".vund"},
                      Race{Op::import, ".vund/.tarvo-skill-backups"}, Race{Op::update, ".vund/skills"},
                      Race{Op::update, ".vund/.tarvo-skill-backups"}, Race{Op::toggle, ".vund/skills"},
                      Race{Op::rollback, ".vund/skills"}, Race{Op::rollback, ".vund"},
                      Race{Op::rollback, ".vund/.tarvo-skill-backups"}, Race{Op::install, ".vund/skills"},
                      Race{Op::import_program, ".vund/pipelines"},
                      Race{Op::import_program, ".vund"}, Race{Op::remove_program, ".vund/pipelines"}),
    row_name);

}  // namespace
}  // namespace tarvo::skills

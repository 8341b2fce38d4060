// The app's policy reader over the table of policy files that the agent
// extension's reader is run against too (policy_files.json beside this
// file): both readers take every file for the same policy.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "permissions/policy.h"
#include "permissions/policy_file.h"
#include "support/process.h"
#include "testlib/test_env.h"

namespace tarvo::permissions {
namespace {

namespace stdfs = std::filesystem;

class PolicyFilesTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    project_ = root() / "project";
    stdfs::create_directories(project_);
  }
  stdfs::path project_;
};

// A text of the table: a string, or parts that are strings or [string, times].
std::string text_of(const Json& text) {
  if (text.is_string()) return text.get<std::string>();
  std::string out;
  for (const auto& part : text) {
    if (part.is_string()) {
      out += part.get<std::string>();
      continue;
    }
    for (int i = 0; i < part[1].get<int>(); ++i) out += part[0].get<std::string>();
  }
  return out;
}

std::string bytes_of(const Json& c) {
  if (c.contains("json")) return json::dump_compact(c["json"]);
  if (c.contains("text")) return text_of(c["text"]);
  std::string out;
  const std::string hex = c.value("hex", "");
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// What the case's `expect` says, in the form `seen` gives.
Json expected(const Json& expect) {
  Json defaults = Json::object();
  for (auto capability : kCapabilities) defaults[std::string(capability)] = expect == "livre" ? "allow" : "ask";
  Json out{{"damaged", expect == "damaged"}, {"defaults", defaults}, {"roles", Json::object()}, {"rules", Json::array()}};
  if (!expect.is_object()) return out;
  for (auto it = expect["defaults"].begin(); it != expect["defaults"].end(); ++it) out["defaults"][it.key()] = it.value();
  for (const auto& rule : expect.value("rules", Json::array())) {
    out["rules"].push_back(Json::array({rule[0], text_of(rule[1]), rule[2]}));
  }
  out["roles"] = expect.value("roles", Json::object());
  return out;
}

Json seen(const PermissionPolicy& policy) {
  Json out{{"damaged", policy.damaged.value_or(false)}, {"defaults", Json::object()}, {"roles", policy.roles},
           {"rules", Json::array()}};
  for (const auto& [capability, decision] : policy.defaults) out["defaults"][capability] = decision;
  for (const auto& rule : policy.rules) out["rules"].push_back(Json::array({rule.capability, rule.match, rule.decision}));
  return out;
}

TEST_F(PolicyFilesTest, EveryFileOfTheSharedTableReadsAsTheTableSays) {
  const auto table = json::parse_json(read_file(tarvo::testing::source_dir() / "tests" / "permissions" / "policy_files.json"));
  ASSERT_TRUE(table) << table.error();
  const stdfs::path file = policy_file(data_dir(), project_).value();
  const stdfs::path folder = file.parent_path();
  for (const auto& c : (*table)["cases"]) {
    const std::string name = c["name"];
    SCOPED_TRACE(name);
    stdfs::remove_all(data_dir());
    stdfs::create_directories(data_dir());
    const std::string place = c.value("place", "file");
    if (place == "file for the folder") {
      write_file(folder, "{}");
    } else if (place == "dangling folder link") {
      stdfs::create_symlink(data_dir() / "gone", folder);
    } else if (place == "linked folder") {
      stdfs::create_directories(data_dir() / "elsewhere");
      stdfs::create_directory_symlink(data_dir() / "elsewhere", folder);
      write_file(file, bytes_of(c));
    } else if (place != "no folder") {
      stdfs::create_directories(folder);
      if (place == "folder") {
        stdfs::create_directories(file);
      } else if (place == "fifo") {
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
      } else if (place == "link") {
        write_file(folder / "target.json", bytes_of(c));
        stdfs::create_symlink(folder / "target.json", file);
      } else if (place == "dangling link") {
        stdfs::create_symlink(folder / "gone.json", file);
      } else if (place == "link to /dev/zero") {
        stdfs::create_symlink("/dev/zero", file);
      } else if (place == "file") {
        write_file(file, bytes_of(c));
      } else {
        ASSERT_EQ(place, "nothing") << "a place the table does not know";
      }
    }
    const auto policy = read_policy_in(data_dir(), project_);
    ASSERT_TRUE(policy) << policy.error();
    EXPECT_EQ(json::sorted(seen(*policy)), json::sorted(expected(c["expect"])));
  }
}

// "Sempre neste projeto" through the agent's extension, answered by a node
// process of its own: what it offered and whether the call was stopped.
Json grant_through_the_extension(const stdfs::path& file, const std::string& command) {
  const auto source = tarvo::testing::source_dir();
  process::RunOptions options;
  options.spawn.argv = {"node", (source / "tests" / "permissions" / "grant_call.mjs").string(),
                        (source / "resources" / "node" / "extensions" / "vund-studio-permissions-extension.mjs").string(),
                        command};
  options.spawn.env = {{"TARVO_PERMISSIONS_FILE", file.string()}};
  auto run = process::run_bounded(options, process::deadline_in(std::chrono::seconds(60)));
  if (!run) return Json{{"error", run.error()}};
  return json::parse_json(run->out).value_or(Json{{"error", run->out + run->err}});
}

TEST_F(PolicyFilesTest, AGrantTheExtensionStoresIsOneTheAppKeeps) {
  const Json asking{{"defaults", {{"shell", "ask"}}}};
  ASSERT_TRUE(save_policy_in(data_dir(), project_, asking));
  const stdfs::path file = policy_file(data_dir(), project_).value();
  std::string fits, too_long;  // 1000 and 1001 two-byte characters: 2000 and 2002 bytes
  for (int i = 0; i < 1000; ++i) fits += "é";
  too_long = fits + "é";

  // Past 2000 bytes the grant is not offered, so the answer is no answer.
  const std::string before = read_file(file);
  EXPECT_EQ(grant_through_the_extension(file, too_long),
            Json::parse(R"({"offered":["Permitir uma vez","Negar"],"stopped":true})"));
  EXPECT_EQ(read_file(file), before);

  EXPECT_EQ(grant_through_the_extension(file, fits),
            Json::parse(R"({"offered":["Permitir uma vez","Sempre neste projeto","Negar"],"stopped":false})"));
  const auto policy = read_policy_in(data_dir(), project_).value();
  ASSERT_EQ(policy.rules.size(), 1u);
  EXPECT_EQ(policy.rules[0].match, fits);
  EXPECT_EQ(policy.rules[0].capability, "shell");
}

// A policy names the project and what was granted in it: whichever of its
// two writers stores it, the file is its owner's alone whatever the umask,
// and so is the folder made for it.
TEST_F(PolicyFilesTest, ThePolicyIsReadableByItsOwnerAlone) {
  struct Umask {
    mode_t before = ::umask(022);
    ~Umask() { ::umask(before); }
  } umask;
  const auto bits = [](const stdfs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000;
  };
  stdfs::create_directories(data_dir());
  ASSERT_TRUE(save_policy_in(data_dir(), project_, Json{{"defaults", {{"shell", "ask"}}}}));
  const stdfs::path file = policy_file(data_dir(), project_).value();
  EXPECT_EQ(bits(file.parent_path()), 0700u);
  EXPECT_EQ(bits(file), 0600u) << "saved by the app";
  EXPECT_EQ(grant_through_the_extension(file, "ls")["stopped"], false);
  ASSERT_EQ(read_policy_in(data_dir(), project_)->rules.size(), 1u);
  EXPECT_EQ(bits(file), 0600u) << "a grant stored by the extension";
}

}  // namespace
}  // namespace tarvo::permissions

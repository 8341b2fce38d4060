/*
 * Checks how a policy document of uncertain shape is turned into its normal form and how that form
 * is kept on disk. The first group feeds JSON values straight to normalize_policy through small
 * helpers. The second works in a temporary project folder, where policy_file names the file,
 * save_policy_in writes it and read_policy_in reads it back. Both compare the encoded JSON, often
 * as exact text, so key order and dropped fields count as part of the result.
 */
#include "permissions/policy.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "support/store_key.h"
#include "permissions/policy_file.h"
#include "testlib/test_env.h"

namespace tarvo::permissions {
namespace {

namespace stdfs = std::filesystem;

const Json kLivreDefaults = Json::parse(
    R"({"delegate":"allow","edit":"allow","mcp":"allow","network":"allow","other":"allow","read":"allow","shell":"allow"})");

// match and created are Json rather than text and number so that a test can pass a wrong type,
// such as 5 or "123".
Json rule(std::string capability, Json match, std::string decision = "allow", Json created = 1) {
  return Json{{"capability", capability}, {"match", match}, {"decision", decision}, {"createdAt", created}};
}

// The policy as the answer and the file write it.
Json normal(const Json& value) { return kPermissionPolicy.encode(normalize_policy(value)); }
Json answered(const Result<PermissionPolicy>& policy) { return kPermissionPolicy.encode(policy.value()); }
Json rules_of(const Json& rules) { return normal(Json{{"rules", rules}})["rules"]; }
Json roles_of(const Json& roles) { return normal(Json{{"roles", roles}})["roles"]; }

TEST(NormalizePolicyTest, AnythingButAnObjectIsAllAllowPersonalizado) {
  for (const Json& v : {Json(nullptr), Json("x"), Json::array({1}), Json(3)}) {
    EXPECT_EQ(json::dump_compact(normal(v)),
              R"({"defaults":)" + json::dump_compact(kLivreDefaults) +
                  R"(,"preset":"personalizado","roles":{},"rules":[],"version":1})");
  }
}

TEST(NormalizePolicyTest, DefaultsAndPreset) {
  // Decisions are matched by exact case and type: "ASK" and 1 are not accepted and become ask, as
  // do the capabilities left out, and the unknown key extra is dropped. Only shell and edit keep
  // what was sent.
  const Json v = Json::parse(
      R"({"version":7,"preset":"livre","defaults":{"shell":"ask","edit":"deny","read":"ASK","mcp":1,"extra":"deny"}})");
  const Json out = normal(v);
  EXPECT_EQ(json::dump_compact(out["defaults"]),
            R"({"delegate":"ask","edit":"deny","mcp":"ask","network":"ask","other":"ask","read":"ask","shell":"ask"})");
  EXPECT_EQ(out["preset"], "livre");  // kept as sent, not checked against the defaults
  EXPECT_EQ(out["version"], 1);
  EXPECT_EQ(normal(Json{{"preset", "Livre"}})["preset"], "personalizado");
  EXPECT_EQ(normal(Json::object())["preset"], "personalizado");
}

TEST(NormalizePolicyTest, RuleBoundaries) {
  // The limit on match counts bytes: 2000 are kept and 2001 are not, and 700 euro signs are
  // dropped at 700 * 3 = 2100 although they are far fewer than 2000 characters.
  const std::string max_match(2000, 'm');
  std::string accented;  // 700 characters of 3 bytes: 2100 bytes
  for (int i = 0; i < 700; ++i) accented += "€";
  // Dropped are the ask decision, the unknown capability files, the empty, the two oversized and
  // the numeric match, and the plain string. Six remain in their order, so out[0] is the 2000-byte
  // match and out[1] to out[5] are the read rules.
  const Json in = Json::array({
      rule("shell", "npm test", "ask"),
      rule("files", "x"),
      rule("edit", ""),
      rule("edit", max_match + "m"),
      rule("edit", accented),
      rule("edit", 5),
      rule("edit", max_match, "deny"),
      Json{{"capability", "read"}, {"match", "*"}, {"decision", "allow"}, {"id", "r1"}},
      rule("read", "a", "allow", -42),
      rule("read", "b", "allow", 1.5),
      rule("read", "c", "allow", "123"),
      rule("read", "d", "allow", Json(18446744073709551615ull)),
      "not a rule",
  });
  const Json out = rules_of(in);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0]["match"], max_match);
  EXPECT_EQ(json::dump_compact(out[1]), R"({"capability":"read","createdAt":0,"decision":"allow","match":"*"})");
  EXPECT_EQ(out[2]["createdAt"], -42);
  // A createdAt that is no signed 64-bit integer becomes 0 and the rule stays: here 1.5, then
  // "123", then 2^64 - 1, which is past the signed maximum.
  EXPECT_EQ(out[3]["createdAt"], 0);
  EXPECT_EQ(out[4]["createdAt"], 0);
  EXPECT_EQ(out[5]["createdAt"], 0);
  EXPECT_EQ(rules_of(rule("read", "x")), Json::array());  // not an array
}

TEST(NormalizePolicyTest, KeepsTheFirst500ValidRules) {
  Json many = Json::array();
  for (int i = 0; i < 600; ++i) many.push_back(rule("read", "f" + std::to_string(i)));
  const Json kept = rules_of(many);
  ASSERT_EQ(kept.size(), 500u);
  EXPECT_EQ(kept[499]["match"], "f499");

  // The 500 limit counts valid rules, not entries: were the list cut first, the 100 bad ones would
  // leave only 400.
  Json mixed = Json::array();
  for (int i = 0; i < 100; ++i) mixed.push_back(rule("nope", "x"));
  for (int i = 0; i < 500; ++i) mixed.push_back(rule("edit", "g" + std::to_string(i)));
  EXPECT_EQ(rules_of(mixed).size(), 500u);
}

TEST(NormalizePolicyTest, RoleNamesAndSelections) {
  Json sixty = Json::array();
  for (int i = 0; i < 60; ++i) sixty.push_back("srv" + std::to_string(i));
  // Names of 2 to 32 characters are kept, so a and the 33-letter one go; an uppercase letter or a
  // digit also rules a name out, while a hyphen is allowed. The mcp value must be exactly all,
  // none or a list, which drops upper, number, missing and notobject.
  const Json roles = {
      {"ab", {{"mcp", "all"}}},
      {std::string(32, 'z'), {{"mcp", "none"}, {"extra", 1}}},
      {"front-end", {{"mcp", Json::array({"github", "github", "bad name", "", "fs.local_1", 3})}}},
      {"many", {{"mcp", sixty}}},
      {"empty", {{"mcp", Json::array()}}},
      {"a", {{"mcp", "all"}}},
      {"Abc", {{"mcp", "all"}}},
      {"ab1", {{"mcp", "all"}}},
      {std::string(33, 'z'), {{"mcp", "all"}}},
      {"upper", {{"mcp", "ALL"}}},
      {"number", {{"mcp", 5}}},
      {"missing", {{"other", "all"}}},
      {"notobject", "all"},
  };
  const Json out = roles_of(roles);
  std::vector<std::string> names;
  for (auto it = out.begin(); it != out.end(); ++it) names.push_back(it.key());
  EXPECT_EQ(names, (std::vector<std::string>{"ab", "empty", "front-end", "many", std::string(32, 'z')}));
  // Of the six entries the repeat, the name with a space, the empty one and the number are
  // dropped, and the rest keep their order.
  EXPECT_EQ(json::dump_compact(out["front-end"]), R"({"mcp":["github","fs.local_1"]})");
  EXPECT_EQ(out["many"]["mcp"].size(), 50u);
  EXPECT_EQ(out["many"]["mcp"][49], "srv49");
  EXPECT_EQ(json::dump_compact(out[std::string(32, 'z')]), R"({"mcp":"none"})");
  EXPECT_EQ(out["empty"]["mcp"], Json::array());
}

class PolicyFileTest : public tarvo::testing::TempEnvTest {
 protected:
  void SetUp() override {
    TempEnvTest::SetUp();
    project_ = root() / "project";
    // The folder must exist before file() is called, since policy_file answers a missing project
    // with an error.
    stdfs::create_directories(project_);
  }
  stdfs::path file() const { return policy_file(data_dir(), project_).value(); }
  stdfs::path project_;
};

TEST_F(PolicyFileTest, FileIsKeyedByTheCanonicalPath) {
  stdfs::create_symlink(project_, root() / "link");
  // This holds only while root() is itself a canonical path; the link and the path with .. and a
  // trailing slash below resolve to the same key.
  EXPECT_EQ(file(), data_dir() / "permissions" / (store_key(project_.string()) + ".json"));
  EXPECT_EQ(policy_file(data_dir(), root() / "link").value(), file());
  EXPECT_EQ(policy_file(data_dir(), root() / "project" / ".." / "project" / "").value(), file());
  EXPECT_EQ(policy_file(data_dir(), root() / "missing").error(),
            "A pasta do projeto não existe para ler ou salvar permissões.");
  EXPECT_EQ(read_policy_in(data_dir(), root() / "missing").error(),
            "A pasta do projeto não existe para ler ou salvar permissões.");
}

TEST_F(PolicyFileTest, AMissingFileReadsAsLivreAndADamagedOneFailsClosed) {
  const Json livre = answered(read_policy_in(data_dir(), project_));
  EXPECT_EQ(json::dump_compact(livre), R"({"defaults":)" + json::dump_compact(kLivreDefaults) +
                                           R"(,"preset":"livre","roles":{},"rules":[],"version":1})");
  EXPECT_FALSE(stdfs::exists(data_dir() / "permissions"));  // reading creates nothing

  // Damaged content asks for every capability, whereas a missing file allows them all; the damaged
  // mark tells the two fallbacks apart.
  const std::string all_ask = R"({"damaged":true,"defaults":{"delegate":"ask","edit":"ask","mcp":"ask",)"
                              R"("network":"ask","other":"ask","read":"ask","shell":"ask"},)"
                              R"("preset":"personalizado","roles":{},"rules":[],"version":1})";
  // The NUL string is built with an explicit length, because a literal would end at its first NUL.
  // The text with a tail starts with valid JSON, so parsing must reach the end of the file.
  for (const std::string& broken :
       std::vector<std::string>{"", "{not json", "\xff\xfe", "{\"rules\": []} tail", std::string(64, '\0')}) {
    write_file(file(), broken);
    EXPECT_EQ(json::dump_compact(answered(read_policy_in(data_dir(), project_))), all_ask) << broken;
  }
  stdfs::remove(file());
  stdfs::create_directories(file());  // there, but not readable as a file
  EXPECT_EQ(json::dump_compact(answered(read_policy_in(data_dir(), project_))), all_ask);
  stdfs::remove(file());
  // A save rewrites it whole, and the mark does not survive normalisation.
  EXPECT_FALSE(answered(save_policy_in(data_dir(), project_, Json::parse(all_ask))).contains("damaged"));

  // A sound file without a preset reads as personalizado; livre is the fallback for a missing file
  // only.
  write_file(file(), R"({"defaults":{"shell":"deny"}})");
  const Json stored = answered(read_policy_in(data_dir(), project_));
  EXPECT_EQ(stored["preset"], "personalizado");
  EXPECT_EQ(stored["defaults"]["shell"], "deny");
}

TEST_F(PolicyFileTest, ASaveOverADamagedFileSetsItsBytesAsideFirst) {
  // The entries beside the policy file named after it with ".damaged-",
  // with their bytes (a folder's as "<folder>").
  const auto set_aside = [this](const stdfs::path& file) {
    std::map<std::string, std::string> out;
    for (const auto& entry : stdfs::directory_iterator(file.parent_path())) {
      const std::string name = entry.path().filename().string();
      // The prefix also passes over the policy file and its lock file, which share the folder.
      if (!name.starts_with(file.filename().string() + ".damaged-")) continue;
      out[name] = entry.is_directory() ? "<folder>" : read_file(entry.path());
    }
    return out;
  };
  struct Case {
    std::string name;
    std::string bytes;  // empty: a folder at the name
  };
  // The second case is valid JSON with rules of the wrong type, so damage is judged by shape as
  // well as by syntax.
  const std::vector<Case> cases = {
      {"cut short", R"({"defaults":{"shell":"deny"},"rules":[{"capability":"shell")"},
      {"rules a string", R"({"defaults":{"shell":"deny"},"rules":"npm test"})"},
      {"not UTF-8", "{\"defaults\":{\"shell\":\"\xff\"}}"},
      {"a folder", ""},
  };
  const Json policy = Json{{"defaults", {{"shell", "deny"}}}, {"rules", Json::array({rule("shell", "ls")})}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(data_dir() / "permissions");
    stdfs::create_directories(file().parent_path());
    if (c.bytes.empty()) {
      // The inner folder keeps the directory from being empty, so a plain remove of it would fail.
      stdfs::create_directories(file() / "inner");
    } else {
      write_file(file(), c.bytes);
    }
    ASSERT_TRUE(answered(read_policy_in(data_dir(), project_)).contains("damaged"));
    const Json saved = answered(save_policy_in(data_dir(), project_, policy));
    EXPECT_EQ(read_file(file()), json::dump_sorted_pretty(saved));
    const auto aside = set_aside(file());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside.begin()->second, c.bytes.empty() ? "<folder>" : c.bytes);
    // A sound file is replaced, with nothing set aside.
    ASSERT_TRUE(save_policy_in(data_dir(), project_, policy));
    EXPECT_EQ(set_aside(file()).size(), 1u);
  }
  // Nor is anything set aside for the first save.
  stdfs::remove_all(data_dir() / "permissions");
  ASSERT_TRUE(save_policy_in(data_dir(), project_, policy));
  EXPECT_TRUE(set_aside(file()).empty());
}

TEST_F(PolicyFileTest, SaveWritesSortedPrettyJsonAndRoundTrips) {
  const Json policy = Json::parse(R"({
    "version": 1, "preset": "equilibrado",
    "defaults": {"shell": "ask", "network": "ask", "delegate": "allow"},
    "rules": [{"match": "npm test", "decision": "allow", "capability": "shell", "createdAt": 1700000000000}],
    "roles": {"reviewer": {"mcp": ["github"]}}
  })");
  const Json saved = answered(save_policy_in(data_dir(), project_, policy));
  const std::string text = read_file(file());
  EXPECT_EQ(text, json::dump_sorted_pretty(saved));
  EXPECT_EQ(text.back(), '}');
  EXPECT_TRUE(text.starts_with("{\n  \"defaults\": {\n    \"delegate\": \"allow\",")) << text;
  EXPECT_NE(text.find(R"("rules": [
    {
      "capability": "shell",
      "createdAt": 1700000000000,
      "decision": "allow",
      "match": "npm test"
    }
  ],)"),
            std::string::npos)
      << text;
  EXPECT_EQ(answered(read_policy_in(data_dir(), project_)), saved);
  // A normalised policy is its own normal form, so saving an answer again changes nothing.
  EXPECT_EQ(answered(save_policy_in(data_dir(), project_, saved)), saved);

  const Json empty = answered(save_policy_in(data_dir(), project_, nullptr));
  EXPECT_EQ(empty["preset"], "personalizado");
  EXPECT_NE(read_file(file()).find("\"roles\": {},"), std::string::npos);
}

TEST_F(PolicyFileTest, ASaveRemovesTheTemporariesKilledSavesLeft) {
  ASSERT_TRUE(save_policy_in(data_dir(), project_, nullptr));
  const stdfs::path folder = file().parent_path();
  const std::string name = file().filename().string();
  // The app's and the agent extension's names, left an hour ago.
  const std::vector<std::string> stale = {name + ".4242.00ff00ff00ff00ff.tmp", name + ".77.lz3k0-1-x9.tmp"};
  // Another project's temporary, files that are no temporary of a save, a
  // save still running.
  const std::vector<std::string> kept = {"other.json.4242.00ff00ff00ff00ff.tmp", name + ".bak", name + ".x.tmp",
                                         name + ".4242.tmp", name + ".4243.running.tmp"};
  // Three things make a temporary stale: the policy file's own name, two further parts before
  // .tmp, and enough age. Each kept entry misses one: other.json the name, .bak, .x.tmp and
  // .4242.tmp the form, and running.tmp the age.
  for (const auto& entry : stale) write_file(folder / entry, "{");
  for (const auto& entry : kept) write_file(folder / entry, "{");
  const auto an_hour_ago = stdfs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : stale) stdfs::last_write_time(folder / entry, an_hour_ago);
  // The loop stops one short, so the last entry, running.tmp, keeps its fresh time and counts as a
  // save in progress.
  for (size_t i = 0; i + 1 < kept.size(); ++i) stdfs::last_write_time(folder / kept[i], an_hour_ago);

  ASSERT_TRUE(save_policy_in(data_dir(), project_, nullptr));
  for (const auto& entry : stale) EXPECT_FALSE(stdfs::exists(folder / entry)) << entry;
  for (const auto& entry : kept) EXPECT_TRUE(stdfs::exists(folder / entry)) << entry;
}

TEST_F(PolicyFileTest, ConcurrentSavesNeverCorruptTheFile) {
  std::vector<std::thread> writers;
  // Writers save 50 to 330 rules (50 + 7 * 40), below the 500 limit, so documents differ in length
  // and a short one written over a long one would leave a tail that fails to parse.
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      Json rules = Json::array();
      for (int i = 0; i < 50 + w * 40; ++i) rules.push_back(rule("read", "w" + std::to_string(w) + "-" + std::to_string(i)));
      for (int n = 0; n < 20; ++n) ASSERT_TRUE(save_policy_in(data_dir(), project_, Json{{"rules", rules}}).has_value());
    });
  }
  for (auto& t : writers) t.join();
  const auto text = read_file(file());
  auto parsed = json::parse_json(text);
  ASSERT_TRUE(parsed.has_value()) << text.substr(0, 200);
  EXPECT_EQ(*parsed, normal(*parsed));
  EXPECT_EQ((*parsed)["preset"], "personalizado");  // never the "livre" fallback of a broken file
  // No temporary is left; the writers' lock file stays.
  size_t leftovers = 0;
  for (const auto& entry : stdfs::directory_iterator(data_dir() / "permissions")) {
    // Each comparison adds 1 for an entry that is neither the policy file nor its lock.
    leftovers += entry.path() != file() && entry.path().native() != file().native() + ".lock";
  }
  EXPECT_EQ(leftovers, 0u);
}

}  // namespace
}  // namespace tarvo::permissions

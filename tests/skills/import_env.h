// Builders shared by the import tests: a source pack with a manifest and a
// licence, skills in it, and a snapshot of a folder's files for "nothing
// changed" comparisons.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "skills_env.h"
#include "testlib/tree_snapshot.h"

namespace tarvo::skills::testing {

class ImportTest : public SkillsTest {
 protected:
  stdfs::path pack() const { return root() / "pack"; }

  // A pack of `folders` (each one skill with SKILL.md and notes.md) with
  // a manifest of `version` and a LICENSE at its root.
  void make_pack(const std::vector<std::string>& folders, const std::string& version = "1.0.0") {
    std::string list;
    for (const std::string& f : folders) {
      list += (list.empty() ? "\"" : ", \"") + f + "\"";
      if (!stdfs::exists(pack() / f)) {
        make_skill(pack(), f, f, "skill " + f);
        write_file(pack() / f / "notes.md", "notes of " + f + "\n");
      }
    }
    write_manifest(list, version);
    write_file(pack() / "LICENSE", "Apache License\n");
  }
  void write_manifest(const std::string& folders, const std::string& version) {
    write_file(pack() / "tarvo-skill-pack.json", R"({"schema": 1, "id": "dev-team", "name": "Dev Team", "version": ")" +
                                                     version + R"(", "skillFolders": [)" + folders + "]}");
  }

  Json preview(const stdfs::path& source, const std::string& scope = "project") {
    auto answer = call("preview_skill_import", Json{{"sourcePath", source.string()},
                                                    {"scope", scope},
                                                    {"projectPath", project_dir().string()},
                                                    {"binary", binary()}});
    EXPECT_TRUE(answer) << answer.error();
    return answer.value_or(Json());
  }

  // The import request that accepts what `shown` (a preview) offered for
  // `names`.
  Json import_request(const Json& shown, const std::vector<std::string>& names) {
    Json request{{"sourcePath", shown["sourcePath"]}, {"scope", "project"}, {"projectPath", project_dir().string()}};
    request["folderNames"] = names;
    Json sha = Json::object(), installed = Json::object();
    for (const Json& c : shown["candidates"]) {
      const std::string name = c["folderName"];
      if (!c["sha256"].is_null()) sha[name] = c["sha256"];
      if (!c["expectedInstalledSha256"].is_null()) installed[name] = c["expectedInstalledSha256"];
    }
    request["expectedSha256"] = sha;
    request["expectedInstalledSha256"] = installed;
    if (!shown["pack"].is_null()) request["expectedPackLockSha256"] = shown["pack"]["lockSha256"];
    return request;
  }

  // Every entry below `folder` (folders as "<path>/", files with content).
  static std::map<std::string, std::string> snapshot(const stdfs::path& folder) {
    return tarvo::testing::tree_snapshot(folder);
  }
};

}  // namespace tarvo::skills::testing

// Graph files written by the tests, and calls of query_graphify_graph
// through tarvo-invoke: a whole table of cases in one process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json.h"
#include "testlib/invoke_script.h"
#include "testlib/test_env.h"

namespace tarvo::code_graph::testing {

namespace stdfs = std::filesystem;

class GraphTest : public tarvo::testing::TempEnvTest {
 protected:
  // A project folder holding graphify-out/graph.json with `document`.
  stdfs::path project_with(const std::string& name, const std::string& document) {
    const auto project = root() / "projects" / name;
    write_file(project / "graphify-out" / "graph.json", document);
    return project;
  }

  // Each call's reply through one tarvo-invoke: {"ok": value} or {"error": text}.
  std::vector<Json> invoke_all(const std::vector<Json>& args) {
    std::string script;
    for (size_t i = 0; i < args.size(); ++i) {
      script += Json{{"id", i}, {"cmd", "query_graphify_graph"}, {"args", args[i]}}.dump() + "\n";
    }
    const auto run = tarvo::testing::invoke_run({.args = {"--script"}, .input = script, .deadline = std::chrono::seconds(120)});
    return tarvo::testing::answers_by_id(run.out, args.size());
  }

  Json invoke(const Json& args) { return invoke_all({args}).front(); }
};

}  // namespace tarvo::code_graph::testing

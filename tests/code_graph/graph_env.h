// Graph files written by the tests, and calls of query_graphify_graph
// through tarvo-invoke: a whole table of cases in one process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json.h"
#include "support/process.h"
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
    process::RunOptions options;
    options.spawn.argv = {tarvo::testing::invoke_binary().string(), "--script"};
    options.stdin_data = script;
    auto run = process::run_bounded(options, process::deadline_in(std::chrono::seconds(120)));
    EXPECT_TRUE(run) << run.error();
    std::vector<Json> replies(args.size());
    if (!run) return replies;
    size_t start = 0;
    while (start < run->out.size()) {
      size_t end = run->out.find('\n', start);
      if (end == std::string::npos) end = run->out.size();
      auto line = json::parse_json(std::string_view(run->out).substr(start, end - start));
      start = end + 1;
      if (!line || !line->contains("id")) continue;
      Json reply = *line;
      reply.erase("id");
      replies.at((*line)["id"].get<size_t>()) = std::move(reply);
    }
    return replies;
  }

  Json invoke(const Json& args) { return invoke_all({args}).front(); }
};

}  // namespace tarvo::code_graph::testing

// The command registry: the single entry point of the front end's named
// commands. It matches the exact name, decodes the arguments into a Call,
// and runs the declared handler in its execution class, answering once.
//
//   auto registry = Registry::create(all_commands());   // the whole built set, checked against the manifest
//   if (!registry) { /* a declaration disagrees with the manifest: refuse to start */ }
//   registry->dispatch("list_catalog", Body{args}, app, [](Answer a) { ... });
//   Result<Json> r = registry->invoke("list_catalog", args, app);  // same, on this thread
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "background/pool.h"
#include "registry/command.h"
#include "support/json_text.h"

namespace tarvo {

struct Answer {
  bool ok = false;
  std::string payload;  // ok: the compact JSON text; failure: the error text
};
using Responder = std::function<void(Answer)>;

// A call body: one JSON value, or raw bytes (which no argument accepts).
struct Body {
  Json value;
  bool raw_bytes = false;
};

// Runs a catalog-class job under the catalog lock (set by the assembly once
// the catalog module is linked).
using CatalogRunner = std::function<Result<Json>(const AppHandle&, std::function<Result<Json>()>)>;

std::string not_found_text(std::string_view name);

class Registry {
 public:
  // The whole built set: checks every declaration against the command
  // manifest and that the declarations are exactly its rows that are not
  // planned; the error names each mismatch (see registry/manifest.h).
  static Result<Registry> create(std::span<const Command> commands);
  // Some of the commands (tests, benchmarks): each declaration is checked,
  // the set need not be whole.
  static Result<Registry> create_subset(std::span<const Command> commands);

  void set_catalog_runner(CatalogRunner runner) { catalog_runner_ = std::move(runner); }
  // The pool that runs non-quick calls (the process-wide task pool unless
  // set); `tasks` must outlive every dispatch.
  void set_task_pool(background::Pool& tasks) { tasks_ = &tasks; }

  // Checks that every shared state object a declaration is lent is
  // registered in `states`.
  Status check_states(const StateRegistry& states) const;

  // The declaration of a handled command, or null (unknown or not built).
  const Command* find(std::string_view name) const;

  // Every handled command, sorted by name.
  const std::vector<const Command*>& commands() const { return commands_; }

  // Returns false, answering nothing, when the name is not handled; the
  // caller then answers not_found_text(name). Otherwise the answer has been
  // sent (quick, or kPoolFull when the task pool is full) or will be sent
  // from a task, which runs the handler on its own thread. An exception
  // escaping the decoding or a handler that no executor runs answers the
  // join-failure text (background/background.h) with its cause.
  bool dispatch(std::string_view name, const Body& body, const AppHandle& app, Responder respond) const;

  // Decodes the parameters of `command` into a Call (the failure text on error).
  Result<Call> decode(const Command& command, const Body& body, const AppHandle& app) const;

  // Runs a decoded call in its execution class on the current thread and
  // returns the outcome.
  Result<Json> execute(Call& call) const;

  // Decodes and executes on the current thread; a name that is not handled
  // answers not_found_text(name). A prewritten value comes back as the tree
  // its text reads as. For tests and the headless tool.
  Result<Json> invoke(std::string_view name, const Json& args, const AppHandle& app) const;

 private:
  Registry() = default;
  static Registry of(std::span<const Command> commands);
  // Decodes and executes, answering a fault as text.
  Answer answer(const Command& command, const Body& body, const AppHandle& app) const;
  std::vector<const Command*> commands_;  // sorted by name
  size_t shortest_name_ = 0;
  size_t longest_name_ = 0;
  CatalogRunner catalog_runner_;
  background::Pool* tasks_ = &background::task_pool();
};

// Writes a handler outcome as the answer ("JSON error: ..." when the value
// cannot be written).
Answer make_answer(const Result<Json>& outcome);

// A handler's value written straight to its text, for answers too large to
// build as a tree first: make_answer sends the text as it is, and invoke
// hands back the tree the text reads as. A text that could not be written
// (a string that is not UTF-8) fails as make_answer fails such a tree.
Result<Json> prewritten(json::TextWriter&& writer);
// The same for a text that make_answer's own writer made (a compact dump
// with strict UTF-8), put together by the handler.
Json prewritten_dump(std::string text);

}  // namespace tarvo

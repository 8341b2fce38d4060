// The command registry: the single entry point of the front end's named
// commands. It matches the exact name, decodes the arguments into a Call,
// and runs the bound handler in the row's execution class, answering once.
//
//   Registry registry(command_table(), all_bindings());
//   registry.dispatch("list_catalog", Body{args}, app, [](Answer a) { ... });
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "registry/command.h"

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
  Registry(std::span<const CommandRow> table, std::span<const Binding> bindings);

  void set_catalog_runner(CatalogRunner runner) { catalog_runner_ = std::move(runner); }

  // The row of a bound command, or null (unknown or not built).
  const CommandRow* find(std::string_view name) const;
  const Binding* binding(std::string_view name) const;

  // Returns false, answering nothing, when the name is not handled; the
  // caller then answers not_found_text(name). Otherwise the answer has been
  // sent (quick) or will be sent from a task.
  bool dispatch(std::string_view name, const Body& body, const AppHandle& app, Responder respond) const;

  // Decodes the parameters of `row` into a Call (the failure text on error).
  Result<Call> decode(const CommandRow& row, const Binding& binding, const Body& body, const AppHandle& app) const;

  // Runs a decoded call in its execution class on the current thread and
  // returns the outcome (used by dispatch tasks and by tests).
  Result<Json> execute(const Binding& binding, Call& call) const;

 private:
  struct Entry {
    const CommandRow* row;
    const Binding* binding;
  };
  std::vector<Entry> entries_;  // sorted by name
  CatalogRunner catalog_runner_;
};

// Writes a handler outcome as the answer ("JSON error: ..." when the value
// cannot be written).
Answer make_answer(const Result<Json>& outcome);

}  // namespace tarvo

/*
 * Joins the binding lists of seven modules into one vector, built on the first call to
 * all_bindings() and shared by reference with later callers.
 */
#include "lib/bindings.h"

#include "catalog/commands.h"
#include "checkpoints/commands.h"
#include "diagnostics/commands.h"
#include "dropped_files/commands.h"
#include "lib/host_capabilities.h"
#include "permissions/commands.h"
#include "vund/commands.h"

namespace tarvo {

namespace {
void append(std::vector<Binding>& out, std::span<const Binding> part) { out.insert(out.end(), part.begin(), part.end()); }
}  // namespace

const std::vector<Binding>& all_bindings() {
  // The lambda runs once, even if several threads make the first call together, so the vector
  // never grows under a reader.
  static const std::vector<Binding> bindings = [] {
    std::vector<Binding> out;
    // One line per module that binds commands.
    append(out, host::command_bindings());
    append(out, catalog::command_bindings());
    append(out, vund::command_bindings());
    append(out, dropped_files::command_bindings());
    append(out, checkpoints::command_bindings());
    append(out, diagnostics::command_bindings());
    append(out, permissions::command_bindings());
    return out;
  }();
  return bindings;
}

}  // namespace tarvo

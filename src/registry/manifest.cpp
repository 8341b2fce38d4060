/*
 * Holds the fixed table of command names and checks declared commands against it. verify_commands
 * judges each declaration by itself, verify_coverage compares the declared names with the table as
 * a whole, and verify_states looks for the shared states that commands are lent. The three share
 * one pattern: they collect each mismatch as a line of text instead of stopping at the first, and
 * joined() turns that text into a Status. The coverage check leaves duplicates and unknown names
 * to verify_commands, so the two are needed together.
 */
#include "registry/manifest.h"

#include <algorithm>
#include <set>

namespace tarvo {

namespace {

using X = ExecClass;

// A row whose module is not built yet: no declaration may name it, and a
// call answers "Command <name> not found" as for any unknown name.
constexpr ManifestRow planned(ManifestRow row) {
  // The row is taken by value, so the flagged copy can be built at compile time inside the
  // constexpr table. A row written without this call keeps planned false and counts as built.
  row.planned = true;
  return row;
}

// Grouped by owning subsystem, sorted by name within each group. A module
// that is built removes `planned(...)` from its rows.
constexpr ManifestRow kManifest[] = {
    // Application shell
    {"get_host_capabilities"},
    {"get_macos_permissions"},
    {"macos_permission_action"},
    // Workspace catalog
    {"backup_catalog"},
    {"clone_session_record"},
    {"create_client_space"},
    {"create_project"},
    {"create_session"},
    {"delete_client_space"},
    {"delete_project_record"},
    {"delete_session_record"},
    {"ensure_default_project"},
    {"list_catalog"},
    {"load_session_messages"},
    {"mark_session_opened"},
    {"move_project_folder"},
    {"rename_client_space"},
    {"rename_project"},
    {"rename_session"},
    {"restore_catalog"},
    {"save_client_space_memberships"},
    {"save_session_messages"},
    {"save_session_runtime"},
    {"set_project_archived"},
    {"set_project_client_space"},
    {"set_session_archived"},
    {"set_session_client_space"},
    // Checkpoints, diagnostics and permissions
    {"check_project_diagnostics"},
    {"create_turn_checkpoint"},
    {"diff_turn_checkpoint"},
    {"get_permission_policy"},
    {"list_turn_checkpoints"},
    {"read_turn_checkpoint_file"},
    {"restore_turn_checkpoint"},
    {"save_permission_policy"},
    // Agent runtime
    {"cancel_vund_startup"},
    {"find_vund_session_runtime"},
    {"get_vund_memory_settings"},
    {"list_vund_models"},
    {"probe_vund"},
    {"read_vund_history_page"},
    {"set_vund_hindsight_url"},
    {"set_vund_memory_backend"},
    {"start_vund_session"},
    {"stop_vund_session"},
    {"summarize_conversation_history"},
    {"test_vund_hindsight"},
    {"write_vund_frame"},
    // Project workspace tools
    {"delete_project_entry"},
    {"get_git_context"},
    {"get_project_commands"},
    {"git_action"},
    {"list_direct_tools"},
    {"list_project_files"},
    {"open_direct_tool"},
    {"open_project_file"},
    {"open_project_location"},
    {"read_dropped_prompt_file"},
    {"read_project_file"},
    {"rename_project_entry"},
    {"save_project_commands"},
    {"terminal_close"},
    {"terminal_open"},
    {"terminal_resize"},
    {"terminal_write"},
    {"write_project_file"},
    // Agent data import and memory explorer
    {"get_memory_explorer_status"},
    {"get_project_inventory"},
    {"import_vund_sessions"},
    {"list_memory_files"},
    {"list_memory_projects"},
    {"list_memory_timeline"},
    {"read_memory_file"},
    {"read_memory_timeline_record"},
    {"sync_all_vund_sessions"},
    // MCP server configuration
    {"ensure_mcp_server"},
    {"import_external_mcp_servers"},
    {"list_mcp_servers"},
    {"preview_external_mcp_import"},
    {"remove_mcp_server"},
    {"save_mcp_server"},
    {"set_mcp_server_enabled"},
    // Skills manager
    {"import_skills"},
    {"install_builtin_development_skill"},
    {"list_external_skills"},
    {"list_vund_skills"},
    {"prepare_builtin_hadro_skill_pack"},
    {"preview_skill_import"},
    {"rollback_vund_skill"},
    {"set_vund_skill_enabled"},
    // Installers and self-update
    {"cancel_app_update"},
    {"check_app_update"},
    {"download_app_update"},
    {"get_app_update_status"},
    {"install_app_update"},
    {"install_vund"},
    // Provider accounts, login and usage
    {"cancel_provider_login"},
    {"get_ollama_status"},
    {"get_provider_accounts"},
    {"get_vendor_usage"},
    {"provider_login_input"},
    {"provider_login_status"},
    {"pull_ollama_model"},
    {"start_provider_login"},
    // Model routing
    {"classify_auto_prompt"},
    {"get_auto_router_benchmarks"},
    {"get_auto_router_status"},
    {"get_vovo_status"},
    {"install_vovo"},
    {"remove_auto_router_key"},
    {"save_auto_router_key"},
    {"test_auto_router"},
    // Parallel builder
    {"cancel_parallel_builder_batch"},
    {"get_parallel_builder_batch_receipt"},
    {"get_parallel_builder_progress"},
    {"run_parallel_builder_batch"},
    // Pipeline programs
    {"import_pipeline_program"},
    {"list_pipeline_programs"},
    {"preview_pipeline_import"},
    {"remove_pipeline_program"},
    // Quality metrics
    {"quality_get_config"},
    {"quality_metrics_run"},
    {"quality_run"},
    {"quality_set_config"},
    // Code graph index
    {"cancel_graphify_setup"},
    {"get_graphify_mcp_preset"},
    {"get_graphify_status"},
    {"query_graphify_graph"},
    {"setup_graphify_project"},
    // Code map, diagrams and managed browser
    {"cancel_vexil_generation"},
    {"get_diagram_status"},
    {"get_vexil_status"},
    {"managed_browser_action"},
    {"open_vexil"},
    {"start_vexil_generation"},
    {"stop_vexil"},
    // Optional integrations
    {"cancel_optional_integration"},
    {"cancel_rtk_install"},
    {"cancel_uv_install"},
    {"configure_rtk_for_vund"},
    {"disconnect_ai_memory_from_vund"},
    {"disconnect_rtk_from_vund"},
    {"get_ai_memory_status"},
    {"get_rtk_status"},
    {"get_uv_status"},
    {"install_rtk"},
    {"install_uv"},
    {"setup_ai_memory_for_vund"},
    {"update_ai_memory_for_vund"},
};

// What a declaration must hold by itself: its class, lock and state are
// written only there (and pinned by the --describe snapshot), so each has
// to fit what the registry does with the class.
std::string check_one(const Command& c) {
  // The rules below are independent and each adds its own line, so an async command with a lock
  // and no handler yields two lines.
  std::string problems;
  auto add = [&](const std::string& what) { problems += "command `" + std::string(c.name) + "`: " + what + "\n"; };
  // Together these two lines demand a lock exactly when the class is serial.
  if (c.exec == X::serial && !c.lock) add("serial without an operation lock");
  if (c.exec != X::serial && c.lock) add("an operation lock outside serial");
  // An empty state also compares unequal to StateId::catalog, so a catalog command lent no state
  // at all is caught too. The rule runs one way: a command of another class may be lent the
  // catalog state.
  if (c.exec == X::catalog && c.state != StateId::catalog) add("catalog, but not lent the catalog state");
  if (!c.run()) add("no handler");
  // Parameters and decoder have to come as a pair. Parameters alone would be described to the page
  // but never read, and a decoder alone would have nothing declared to read.
  if (!c.args_spec().params.empty() && !c.args_spec().decode) add("parameters without a decoder");
  if (c.args_spec().params.empty() && c.args_spec().decode) add("a decoder without parameters");
  // quick, async and catalog are the classes left out here, so a staged command of those classes
  // is refused.
  const bool blocking = c.exec == X::plain || c.exec == X::serial || c.exec == X::own_task;
  if (c.staged && !blocking) add("staged, but " + std::string(exec_name(c.exec)) + " has no executor to hand over");
  if (!c.join_failure_prefix.empty() && c.exec != X::own_task) add("a join-failure prefix outside own_task");
  return problems;
}

Status joined(std::string problems) {
  // The empty case has to return first, because pop_back on an empty string is undefined.
  // Otherwise the last character is the newline that ends each problem line, so "a\nb\n" becomes
  // "a\nb".
  if (problems.empty()) return {};
  problems.pop_back();
  return fail(problems);
}

}  // namespace

// The span views a table with static lifetime, so callers may keep it, as they may the pointers
// from manifest_row.
std::span<const ManifestRow> command_manifest() { return kManifest; }

const ManifestRow* manifest_row(std::string_view name) {
  // Names are compared exactly, in a plain scan of the table. A planned row is found like any
  // other, so a non-null result does not mean that the command is built; the caller has to look at
  // the row's planned flag for that.
  for (const auto& row : kManifest) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// The names appear both in the --describe output and in the messages of check_one. The "?" is
// reached only by a value outside the enum.
std::string_view exec_name(ExecClass exec) {
  switch (exec) {
    case X::quick: return "quick";
    case X::async: return "async";
    case X::plain: return "plain";
    case X::serial: return "serial";
    case X::catalog: return "catalog";
    case X::own_task: return "own_task";
  }
  return "?";
}

Status verify_commands(std::span<const Command> commands) {
  std::string problems;
  // The set holds views into the commands' names, not copies, which is enough because the span
  // outlives the call.
  std::set<std::string_view> seen;
  for (const Command& c : commands) {
    // insert reports false in `second` when the name is already there. The repeated declaration is
    // then skipped whole, so its other mismatches show up only once the duplicate is gone.
    if (!seen.insert(c.name).second) {
      problems += "command `" + std::string(c.name) + "` is declared twice\n";
      continue;
    }
    // An unknown name gets this one line and check_one is not run, so further problems of that
    // declaration appear after the name is corrected.
    if (!manifest_row(c.name)) {
      problems += "command `" + std::string(c.name) + "` is not in the command manifest\n";
    } else {
      problems += check_one(c);
    }
  }
  return joined(std::move(problems));
}

// Passing the table selects the two-argument overload, which does the work.
Status verify_coverage(std::span<const Command> commands) { return verify_coverage(commands, kManifest); }

Status verify_coverage(std::span<const Command> commands, std::span<const ManifestRow> manifest) {
  // As a set, this drops repeated names.
  std::set<std::string_view> declared;
  for (const Command& c : commands) declared.insert(c.name);
  std::string problems;
  for (const ManifestRow& row : manifest) {
    const bool is_declared = declared.contains(row.name);
    // Two of the four combinations are errors. A planned row that is declared and a built row that
    // is not each add a line; a planned row without a declaration and a built row with one pass
    // silently.
    if (row.planned && is_declared) {
      problems += "command `" + std::string(row.name) +
                  "` is declared, but the manifest marks it planned: remove planned(...) from its row\n";
    } else if (!row.planned && !is_declared) {
      problems += "command `" + std::string(row.name) +
                  "` is built, but no module declares it: is its module's line missing from lib/commands.cpp?\n";
    }
  }
  return joined(std::move(problems));
}

Status verify_states(std::span<const Command* const> commands, const StateRegistry& states) {
  std::string problems;
  // Remembers the states already reported, so each missing one is named once, with the first
  // command that is lent it. If three commands are lent the same unregistered state, the error has
  // a single line.
  std::set<StateId> missing;
  for (const Command* c : commands) {
    // The order of the tests matters: the state is read only when there is one, and insert runs
    // last so that registered states never enter the set.
    if (c->state && !states.get(*c->state) && missing.insert(*c->state).second) {
      problems += "command `" + std::string(c->name) + "` is lent the shared state `" +
                  std::string(state_name(*c->state)) + "`, which is not registered\n";
    }
  }
  return joined(std::move(problems));
}

}  // namespace tarvo

#include "registry/manifest.h"

#include <algorithm>
#include <set>

namespace tarvo {

namespace {

using X = ExecClass;

// A row whose module is not built yet: no declaration may name it, and a
// call answers "Command <name> not found" as for any unknown name.
constexpr ManifestRow planned(ManifestRow row) {
  row.planned = true;
  return row;
}

// Grouped by owning subsystem, sorted by name within each group. A module
// that is built removes `planned(...)` from its rows.
constexpr ManifestRow kManifest[] = {
    // Application shell
    {"get_host_capabilities", X::quick},
    {"get_macos_permissions", X::quick},
    {"macos_permission_action", X::quick},
    // Workspace catalog
    {"backup_catalog", X::catalog, "", StateId::catalog},
    {"clone_session_record", X::catalog, "", StateId::catalog},
    {"create_client_space", X::catalog, "", StateId::catalog},
    {"create_project", X::catalog, "", StateId::catalog},
    {"create_session", X::catalog, "", StateId::catalog},
    {"delete_client_space", X::catalog, "", StateId::catalog},
    {"delete_project_record", X::catalog, "", StateId::catalog},
    {"delete_session_record", X::catalog, "", StateId::catalog},
    {"ensure_default_project", X::catalog, "", StateId::catalog},
    {"list_catalog", X::catalog, "", StateId::catalog},
    {"load_session_messages", X::catalog, "", StateId::catalog},
    {"mark_session_opened", X::catalog, "", StateId::catalog},
    {"move_project_folder", X::catalog, "", StateId::catalog},
    {"rename_client_space", X::catalog, "", StateId::catalog},
    {"rename_project", X::catalog, "", StateId::catalog},
    {"rename_session", X::catalog, "", StateId::catalog},
    {"restore_catalog", X::catalog, "", StateId::catalog},
    {"save_client_space_memberships", X::catalog, "", StateId::catalog},
    {"save_session_messages", X::catalog, "", StateId::catalog},
    {"save_session_runtime", X::catalog, "", StateId::catalog},
    {"set_project_archived", X::catalog, "", StateId::catalog},
    {"set_project_client_space", X::catalog, "", StateId::catalog},
    {"set_session_archived", X::catalog, "", StateId::catalog},
    {"set_session_client_space", X::catalog, "", StateId::catalog},
    // Checkpoints, diagnostics and permissions
    {"check_project_diagnostics", X::plain},
    {"create_turn_checkpoint", X::plain},
    {"diff_turn_checkpoint", X::serial, "CHECKPOINT_OPERATIONS"},
    {"get_permission_policy", X::plain},
    {"list_turn_checkpoints", X::serial, "CHECKPOINT_OPERATIONS"},
    {"read_turn_checkpoint_file", X::serial, "CHECKPOINT_OPERATIONS"},
    {"restore_turn_checkpoint", X::serial, "CHECKPOINT_OPERATIONS"},
    {"save_permission_policy", X::plain},
    // Agent runtime
    {"cancel_vund_startup", X::plain, "", StateId::vund_process},
    {"find_vund_session_runtime", X::plain, "", StateId::vund_process},
    {"get_vund_memory_settings", X::plain},
    {"list_vund_models", X::own_task},
    {"probe_vund", X::own_task},
    {"read_vund_history_page", X::plain, "", StateId::vund_process},
    {"set_vund_hindsight_url", X::plain},
    {"set_vund_memory_backend", X::plain},
    {"start_vund_session", X::plain, "", StateId::vund_process},
    {"stop_vund_session", X::plain, "", StateId::vund_process},
    {"summarize_conversation_history", X::plain},
    {"test_vund_hindsight", X::plain},
    {"write_vund_frame", X::plain, "", StateId::vund_process},
    // Project workspace tools
    {"delete_project_entry", X::plain},
    {"get_git_context", X::own_task},
    {"get_project_commands", X::plain},
    {"git_action", X::plain},
    {"list_direct_tools", X::quick},
    {"list_project_files", X::own_task},
    {"open_direct_tool", X::quick},
    {"open_project_file", X::plain},
    {"open_project_location", X::plain},
    {"read_dropped_prompt_file", X::plain, "", StateId::dropped_files},
    {"read_project_file", X::own_task},
    {"rename_project_entry", X::plain},
    {"save_project_commands", X::plain},
    {"terminal_close", X::quick, "", StateId::terminals},
    {"terminal_open", X::quick, "", StateId::terminals},
    {"terminal_resize", X::quick, "", StateId::terminals},
    {"terminal_write", X::quick, "", StateId::terminals},
    {"write_project_file", X::plain},
    // Agent data import and memory explorer
    {"get_memory_explorer_status", X::plain},
    {"get_project_inventory", X::plain, "", StateId::catalog},
    {"import_vund_sessions", X::catalog, "", StateId::catalog},
    {"list_memory_files", X::plain},
    {"list_memory_projects", X::plain, "", StateId::catalog},
    {"list_memory_timeline", X::plain},
    {"read_memory_file", X::plain},
    {"read_memory_timeline_record", X::plain},
    {"sync_all_vund_sessions", X::catalog, "", StateId::catalog},
    // MCP server configuration
    {"ensure_mcp_server", X::serial, "CONFIG_OPERATIONS"},
    {"import_external_mcp_servers", X::serial, "CONFIG_OPERATIONS"},
    {"list_mcp_servers", X::serial, "CONFIG_OPERATIONS"},
    {"preview_external_mcp_import", X::serial, "CONFIG_OPERATIONS"},
    {"remove_mcp_server", X::serial, "CONFIG_OPERATIONS"},
    {"save_mcp_server", X::serial, "CONFIG_OPERATIONS"},
    {"set_mcp_server_enabled", X::serial, "CONFIG_OPERATIONS"},
    // Skills manager
    {"import_skills", X::serial, "SKILL_OPERATIONS"},
    {"install_builtin_development_skill", X::serial, "SKILL_OPERATIONS"},
    {"list_external_skills", X::serial, "SKILL_OPERATIONS"},
    {"list_vund_skills", X::serial, "SKILL_OPERATIONS"},
    {"prepare_builtin_hadro_skill_pack", X::serial, "SKILL_OPERATIONS"},
    {"preview_skill_import", X::serial, "SKILL_OPERATIONS"},
    {"rollback_vund_skill", X::serial, "SKILL_OPERATIONS"},
    {"set_vund_skill_enabled", X::serial, "SKILL_OPERATIONS"},
    // Installers and self-update
    {"cancel_app_update", X::quick, "", StateId::app_updater},
    {"check_app_update", X::async},
    {"download_app_update", X::async},
    {"get_app_update_status", X::quick, "", StateId::app_updater},
    {"install_app_update", X::own_task},
    {"install_vund", X::own_task},
    // Provider accounts, login and usage
    {"cancel_provider_login", X::plain, "", StateId::provider_login},
    {"get_ollama_status", X::plain},
    {"get_provider_accounts", X::plain},
    {"get_vendor_usage", X::own_task, "", StateId::usage},
    {"provider_login_input", X::plain, "", StateId::provider_login},
    {"provider_login_status", X::plain, "", StateId::provider_login},
    {"pull_ollama_model", X::serial, "OLLAMA_PULLS"},
    {"start_provider_login", X::plain, "", StateId::provider_login},
    // Model routing
    {"classify_auto_prompt", X::own_task},
    {"get_auto_router_benchmarks", X::serial, "CATALOG_OPERATIONS"},
    {"get_auto_router_status", X::serial, "KEY_OPERATIONS"},
    {"get_vovo_status", X::own_task},
    {"install_vovo", X::own_task},
    {"remove_auto_router_key", X::serial, "KEY_OPERATIONS"},
    {"save_auto_router_key", X::serial, "KEY_OPERATIONS"},
    {"test_auto_router", X::own_task},
    // Parallel builder
    {"cancel_parallel_builder_batch", X::async, "", StateId::parallel_runner},
    {"get_parallel_builder_batch_receipt", X::async},
    {"get_parallel_builder_progress", X::async},
    {"run_parallel_builder_batch", X::own_task, "", StateId::parallel_runner},
    // Pipeline programs
    {"import_pipeline_program", X::serial, "PIPELINE_OPERATIONS"},
    {"list_pipeline_programs", X::serial, "PIPELINE_OPERATIONS"},
    {"preview_pipeline_import", X::serial, "PIPELINE_OPERATIONS"},
    {"remove_pipeline_program", X::serial, "PIPELINE_OPERATIONS"},
    // Quality metrics
    {"quality_get_config", X::plain},
    {"quality_metrics_run", X::plain},
    {"quality_run", X::plain},
    {"quality_set_config", X::plain},
    // Code graph index
    {"cancel_graphify_setup", X::quick},
    {"get_graphify_mcp_preset", X::quick},
    {"get_graphify_status", X::plain},
    {"query_graphify_graph", X::plain},
    {"setup_graphify_project", X::plain},
    // Code map, diagrams and managed browser
    {"cancel_vexil_generation", X::quick},
    {"get_diagram_status", X::plain},
    {"get_vexil_status", X::plain},
    {"managed_browser_action", X::own_task},
    {"open_vexil", X::plain},
    {"start_vexil_generation", X::plain},
    {"stop_vexil", X::plain},
    // Optional integrations
    {"cancel_optional_integration", X::quick},
    {"cancel_rtk_install", X::quick},
    {"cancel_uv_install", X::quick},
    {"configure_rtk_for_vund", X::plain},
    {"disconnect_ai_memory_from_vund", X::plain},
    {"disconnect_rtk_from_vund", X::plain},
    {"get_ai_memory_status", X::plain},
    {"get_rtk_status", X::plain},
    {"get_uv_status", X::plain},
    {"install_rtk", X::plain},
    {"install_uv", X::plain},
    {"setup_ai_memory_for_vund", X::plain},
    {"update_ai_memory_for_vund", X::plain},
};

std::string check_one(const Command& c, const ManifestRow& row) {
  std::string problems;
  auto add = [&](const std::string& what) { problems += "command `" + std::string(c.name) + "`: " + what + "\n"; };
  if (c.exec != row.exec) {
    add("declared " + std::string(exec_name(c.exec)) + ", the manifest says " + std::string(exec_name(row.exec)));
  }
  const std::string_view lock = c.lock ? c.lock->name() : std::string_view{};
  if (lock != row.lock)
    add("declared lock `" + std::string(lock) + "`, the manifest says `" + std::string(row.lock) + "`");
  if (c.state != row.state) add("declared a different shared state object than the manifest");
  if (!c.run()) add("no handler");
  if (!c.args_spec().params.empty() && !c.args_spec().decode) add("parameters without a decoder");
  if (c.args_spec().params.empty() && c.args_spec().decode) add("a decoder without parameters");
  const bool blocking = c.exec == X::plain || c.exec == X::serial || c.exec == X::own_task;
  if (c.staged && !blocking) add("staged, but " + std::string(exec_name(c.exec)) + " has no executor to hand over");
  if (!c.join_failure_prefix.empty() && c.exec != X::own_task) add("a join-failure prefix outside own_task");
  return problems;
}

Status joined(std::string problems) {
  if (problems.empty()) return {};
  problems.pop_back();
  return fail(problems);
}

}  // namespace

std::span<const ManifestRow> command_manifest() { return kManifest; }

const ManifestRow* manifest_row(std::string_view name) {
  for (const auto& row : kManifest) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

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
  std::set<std::string_view> seen;
  for (const Command& c : commands) {
    if (!seen.insert(c.name).second) {
      problems += "command `" + std::string(c.name) + "` is declared twice\n";
      continue;
    }
    const ManifestRow* row = manifest_row(c.name);
    if (!row) {
      problems += "command `" + std::string(c.name) + "` is not in the command manifest\n";
      continue;
    }
    problems += check_one(c, *row);
  }
  return joined(std::move(problems));
}

Status verify_coverage(std::span<const Command> commands) { return verify_coverage(commands, kManifest); }

Status verify_coverage(std::span<const Command> commands, std::span<const ManifestRow> manifest) {
  std::set<std::string_view> declared;
  for (const Command& c : commands) declared.insert(c.name);
  std::string problems;
  for (const ManifestRow& row : manifest) {
    const bool is_declared = declared.contains(row.name);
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
  std::set<StateId> missing;
  for (const Command* c : commands) {
    if (c->state && !states.get(*c->state) && missing.insert(*c->state).second) {
      problems += "command `" + std::string(c->name) + "` is lent the shared state `" +
                  std::string(state_name(*c->state)) + "`, which is not registered\n";
    }
  }
  return joined(std::move(problems));
}

}  // namespace tarvo

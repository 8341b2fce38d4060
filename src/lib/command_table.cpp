/*
 * Holds a read-only table of the program's commands: each row gives a command's name, its
 * parameters, what is passed in beside them, how it is to be run and the text for a failed join.
 * Every entry of kCommands is built by row(), which copies its arguments field by field into a
 * CommandRow, and command_table() hands out a view of the whole array. Nothing here runs a command
 * or looks one up, and no row changes after initialisation. The operation locks belong to other
 * modules; the rows keep just their addresses, so commands that name the same lock share one
 * object.
 */
#include "lib/command_table.h"

#include <initializer_list>

#include "auto_router/operations.h"
#include "checkpoints/operations.h"
#include "mcp/operations.h"
#include "pipelines/operations.h"
#include "provider_accounts/operations.h"
#include "skills/operations.h"

namespace tarvo {

namespace {

using P = Param;

// Turns one line of the table into a CommandRow. The body compares none of its arguments with each
// other, so the agreement between them (count with params, lock with exec) rests on how each row
// is written. For set_project_archived the call gives two parameters, count 2, no app,
// StateId::catalog, ExecClass::catalog, no lock and subsystem 2, and leaves join_prefix to its
// default. Being constexpr, the function can be evaluated at compile time when every argument is a
// constant, which lets the table exist before any start-up code runs.
constexpr CommandRow row(std::string_view name, std::initializer_list<Param> params, uint8_t count, bool app,
                         std::optional<StateId> state, ExecClass exec, background::OperationLock* lock,
                         uint8_t subsystem, std::string_view join_prefix = {}) {
  // Starts from CommandRow's own defaults. The lines below assign every field they name on each
  // call, except params, which is filled only as far as the list reaches. A field newly added to
  // CommandRow therefore keeps its default in all rows until it gets an argument and an assignment
  // here. Such an argument is best added last with a default value, as join_prefix is, so that the
  // existing rows still compile and keep their meaning.
  CommandRow r;
  // A string_view argument carries a pointer and a length, not the characters, so the text behind
  // it must outlive the table. Every row passes a string literal, which lasts for the whole
  // program; a name composed in a temporary std::string would not. Nothing here refuses an empty
  // or repeated name, so uniqueness has to be kept by whoever adds a row, across all groups and
  // not just within the one being edited.
  r.name = name;
  // Next free slot in params. After the loop it equals the number of parameters written, but that
  // figure is not stored anywhere: param_count is taken from the count argument instead.
  size_t i = 0;
  // Keeps the parameters in the order they are written: for set_project_archived, projectId lands
  // in params[0] and archived in params[1]. With an empty list, as for get_host_capabilities, the
  // body never runs. The loop does not compare i with the size of params, so a list must not be
  // longer than CommandRow has room for; the longest one is start_vexil_generation with seven,
  // from projectPath in params[0] to requestId in params[6]. Each Param is copied because the
  // array behind an initializer_list is gone once the table entry has been built.
  for (const Param& p : params) r.params[i++] = p;
  // Must equal the length of the list, since it is written by hand in each row. Too small a count
  // hides the last parameters from a reader that stops at param_count, and too large a one takes
  // in slots the loop never wrote. Change both together: read_vund_history_page lists
  // runtimeGeneration, cursor and blob and passes 3. A record counts once however many fields it
  // has, so create_session passes 1 for its single CreateSessionRequest.
  r.param_count = count;
  // Separate from the parameters and not part of param_count: get_vovo_status passes true here
  // with a count of 0. It is also independent of the state below. start_vund_session sets both,
  // get_permission_policy only the app, write_vund_frame only the state, and git_action neither.
  // In a row the flag follows directly after count, and C++ converts between bool and integers
  // silently, so swapping the two still compiles.
  r.inject_app = app;
  // std::nullopt means the command is lent no shared state; the optional holds a single StateId,
  // so a row cannot ask for two. Only the id is kept here. The objects are registered in
  // AppContext by assemble_core(), and CatalogState by setup(), which then calls check_states and
  // returns its failure. A new StateId therefore goes together with a manage() call made before
  // that check. The state does not settle how a command runs: get_project_inventory names
  // StateId::catalog but uses ExecClass::plain.
  r.inject_state = state;
  // Stored as given, without a test against the neighbouring fields, so the pairings live in the
  // rows themselves. Serial rows carry a lock and rows of the other classes pass nullptr. Rows of
  // class catalog, and the catalog_then_plain row list_memory_projects, name StateId::catalog. A
  // join prefix appears only on own_task rows. Changing the class of a row means going over these
  // as well: moving list_mcp_servers from serial to plain, for example, would leave a lock on a
  // class whose other rows have none.
  r.exec = exec;
  // A pointer the row does not own, or nullptr. Rows that point to the same object form one group:
  // all seven commands of subsystem 7 name mcp::CONFIG_OPERATIONS, the listing and preview ones
  // included. A subsystem may have several groups. In 11, get_auto_router_status,
  // save_auto_router_key and remove_auto_router_key share KEY_OPERATIONS, while
  // get_auto_router_benchmarks uses CATALOG_OPERATIONS and so shares no lock with them. Choose the
  // lock of a new serial command by the commands it has to be kept apart from. Only the address is
  // taken, so the lock need not be constructed before the table.
  r.lock = lock;
  // The numbers run from 1 to 17 and rise through the table. Names are sorted inside a group but
  // not across groups: backup_catalog opens group 2 right after macos_permission_action closes
  // group 1. A binary search by name over the whole table would therefore miss rows; a lookup
  // needs a scan or an index of its own. The number does not follow from the state either:
  // import_vund_sessions names StateId::catalog but belongs to 6, while create_project, with the
  // same state, belongs to 2.
  r.subsystem = subsystem;
  // Empty when a row leaves out its ninth argument. Having a prefix is not a rule for own_task:
  // install_app_update, run_parallel_builder_batch and managed_browser_action have none, so a
  // reader of the table must accept an empty prefix there. Each prefix that is given ends in a
  // colon and a space, ready for the error detail to follow directly; without them the two texts
  // would run together. The wording is Portuguese with accented letters, so an editor must keep
  // the file's encoding. As with the name, the characters must outlive the table, which the
  // literals do.
  r.join_failure_prefix = join_prefix;
  // Handed back by value, so every array element is a complete row of its own and row() keeps
  // nothing between calls. Editing one line of the table cannot affect another, apart from the
  // lock objects that rows point to in common.
  return r;
}

// Grouped by owning subsystem, sorted by name within each group.
const CommandRow kCommands[] = {
    row("get_host_capabilities", {}, 0, false, std::nullopt, ExecClass::quick, nullptr, 1),
    row("get_macos_permissions", {}, 0, false, std::nullopt, ExecClass::quick, nullptr, 1),
    row("macos_permission_action", {P{"request", ParamKind::record, false, "MacosPermissionAction"}}, 1, true, std::nullopt, ExecClass::quick, nullptr, 1),
    row("backup_catalog", {P{"destination", ParamKind::text, false}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("clone_session_record", {P{"request", ParamKind::record, false, "CloneSessionRequest"}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("create_client_space", {P{"request", ParamKind::record, false, "SpaceNameRequest"}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("create_project", {P{"request", ParamKind::record, false, "CreateProjectRequest"}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("create_session", {P{"request", ParamKind::record, false, "CreateSessionRequest"}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("delete_client_space", {P{"spaceId", ParamKind::text, false}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("delete_project_record", {P{"projectId", ParamKind::text, false}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("delete_session_record", {P{"sessionId", ParamKind::text, false}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("ensure_default_project", {}, 0, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("list_catalog", {P{"request", ParamKind::record, false, "ListCatalogRequest"}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("load_session_messages", {P{"sessionId", ParamKind::text, false}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("mark_session_opened", {P{"request", ParamKind::record, false, "MarkSessionOpenedRequest"}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("move_project_folder", {P{"request", ParamKind::record, false, "MoveProjectRequest"}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("rename_client_space", {P{"request", ParamKind::record, false, "SpaceNameRequest"}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("rename_project", {P{"request", ParamKind::record, false, "RenameProjectRequest"}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("rename_session", {P{"request", ParamKind::record, false, "RenameSessionRequest"}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("restore_catalog", {P{"source", ParamKind::text, false}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("save_client_space_memberships", {P{"request", ParamKind::record, false, "SpaceMembershipsRequest"}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("save_session_messages", {P{"request", ParamKind::record, false, "SaveMessagesRequest"}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("save_session_runtime", {P{"request", ParamKind::record, false, "SaveRuntimeRequest"}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("set_project_archived", {P{"projectId", ParamKind::text, false}, P{"archived", ParamKind::boolean, false}}, 2, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("set_project_client_space", {P{"request", ParamKind::record, false, "ProjectSpaceRequest"}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("set_session_archived", {P{"sessionId", ParamKind::text, false}, P{"archived", ParamKind::boolean, false}}, 2, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("set_session_client_space", {P{"request", ParamKind::record, false, "SessionSpaceRequest"}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 2),
    row("check_project_diagnostics", {P{"request", ParamKind::record, false, "DiagnosticsRequest"}}, 1, false, std::nullopt, ExecClass::plain, nullptr, 3),
    row("create_turn_checkpoint", {P{"request", ParamKind::record, false, "CreateCheckpointRequest"}}, 1, true, std::nullopt, ExecClass::plain, nullptr, 3),
    row("diff_turn_checkpoint", {P{"request", ParamKind::record, false, "CheckpointRequest"}}, 1, true, std::nullopt, ExecClass::serial, &checkpoints::CHECKPOINT_OPERATIONS, 3),
    row("get_permission_policy", {P{"request", ParamKind::record, false, "PolicyRequest"}}, 1, true, std::nullopt, ExecClass::plain, nullptr, 3),
    row("list_turn_checkpoints", {P{"request", ParamKind::record, false, "ListCheckpointsRequest"}}, 1, true, std::nullopt, ExecClass::serial, &checkpoints::CHECKPOINT_OPERATIONS, 3),
    row("read_turn_checkpoint_file", {P{"request", ParamKind::record, false, "CheckpointFileRequest"}}, 1, true, std::nullopt, ExecClass::serial, &checkpoints::CHECKPOINT_OPERATIONS, 3),
    row("restore_turn_checkpoint", {P{"request", ParamKind::record, false, "RestoreCheckpointRequest"}}, 1, true, std::nullopt, ExecClass::serial, &checkpoints::CHECKPOINT_OPERATIONS, 3),
    row("save_permission_policy", {P{"request", ParamKind::record, false, "PolicyRequest"}}, 1, true, std::nullopt, ExecClass::plain, nullptr, 3),
    row("cancel_vund_startup", {P{"requestId", ParamKind::text, false}}, 1, true, StateId::vund_process, ExecClass::plain, nullptr, 4),
    row("find_vund_session_runtime", {P{"sessionFile", ParamKind::text, false}}, 1, false, StateId::vund_process, ExecClass::plain, nullptr, 4),
    row("get_vund_memory_settings", {P{"binary", ParamKind::text, true}, P{"legacyExplicitChoice", ParamKind::boolean, false}}, 2, false, std::nullopt, ExecClass::plain, nullptr, 4),
    row("list_vund_models", {P{"binary", ParamKind::text, true}}, 1, false, std::nullopt, ExecClass::own_task, nullptr, 4, "não foi possível listar modelos em segundo plano: "),
    row("probe_vund", {P{"binary", ParamKind::text, true}}, 1, false, std::nullopt, ExecClass::own_task, nullptr, 4, "não foi possível consultar o Vund em segundo plano: "),
    row("read_vund_history_page", {P{"runtimeGeneration", ParamKind::u64, false}, P{"cursor", ParamKind::text, true}, P{"blob", ParamKind::text, true}}, 3, false, StateId::vund_process, ExecClass::plain, nullptr, 4),
    row("set_vund_hindsight_url", {P{"binary", ParamKind::text, true}, P{"url", ParamKind::text, false}}, 2, false, std::nullopt, ExecClass::plain, nullptr, 4),
    row("set_vund_memory_backend", {P{"binary", ParamKind::text, true}, P{"backend", ParamKind::text, false}}, 2, false, std::nullopt, ExecClass::plain, nullptr, 4),
    row("start_vund_session", {P{"request", ParamKind::record, false, "StartSessionRequest"}}, 1, true, StateId::vund_process, ExecClass::plain, nullptr, 4),
    row("stop_vund_session", {P{"runtimeGeneration", ParamKind::u64, false}}, 1, true, StateId::vund_process, ExecClass::plain, nullptr, 4),
    row("summarize_conversation_history", {P{"request", ParamKind::record, false, "HistorySummaryRequest"}}, 1, false, std::nullopt, ExecClass::plain, nullptr, 4),
    row("test_vund_hindsight", {P{"binary", ParamKind::text, true}, P{"url", ParamKind::text, false}}, 2, false, std::nullopt, ExecClass::plain, nullptr, 4),
    row("write_vund_frame", {P{"frame", ParamKind::json_value, false}, P{"runtimeGeneration", ParamKind::u64, false}}, 2, false, StateId::vund_process, ExecClass::plain, nullptr, 4),
    row("delete_project_entry", {P{"root", ParamKind::text, false}, P{"relativePath", ParamKind::text, false}, P{"recursive", ParamKind::boolean, true}}, 3, false, std::nullopt, ExecClass::plain, nullptr, 5),
    row("get_git_context", {P{"root", ParamKind::text, false}}, 1, false, std::nullopt, ExecClass::own_task, nullptr, 5, "não foi possível consultar o contexto Git: "),
    row("get_project_commands", {P{"request", ParamKind::record, false, "ProjectCommandsRequest"}}, 1, false, std::nullopt, ExecClass::plain, nullptr, 5),
    row("git_action", {P{"request", ParamKind::record, false, "GitActionRequest"}}, 1, false, std::nullopt, ExecClass::plain, nullptr, 5),
    row("list_direct_tools", {P{"binary", ParamKind::text, true}}, 1, false, std::nullopt, ExecClass::quick, nullptr, 5),
    row("list_project_files", {P{"root", ParamKind::text, false}, P{"relativePath", ParamKind::text, true}}, 2, false, std::nullopt, ExecClass::own_task, nullptr, 5, "não foi possível listar os arquivos em segundo plano: "),
    row("open_direct_tool", {P{"id", ParamKind::text, false}, P{"cwd", ParamKind::text, true}, P{"binary", ParamKind::text, true}}, 3, false, std::nullopt, ExecClass::quick, nullptr, 5),
    row("open_project_file", {P{"root", ParamKind::text, false}, P{"relativePath", ParamKind::text, false}}, 2, false, std::nullopt, ExecClass::plain, nullptr, 5),
    row("open_project_location", {P{"root", ParamKind::text, false}, P{"relativePath", ParamKind::text, true}}, 2, false, std::nullopt, ExecClass::plain, nullptr, 5),
    row("read_dropped_prompt_file", {P{"path", ParamKind::text, false}}, 1, false, StateId::dropped_files, ExecClass::plain, nullptr, 5),
    row("read_project_file", {P{"root", ParamKind::text, false}, P{"relativePath", ParamKind::text, false}}, 2, false, std::nullopt, ExecClass::own_task, nullptr, 5, "não foi possível ler o arquivo em segundo plano: "),
    row("rename_project_entry", {P{"root", ParamKind::text, false}, P{"relativePath", ParamKind::text, false}, P{"newName", ParamKind::text, false}}, 3, false, std::nullopt, ExecClass::plain, nullptr, 5),
    row("save_project_commands", {P{"request", ParamKind::record, false, "ProjectCommandsRequest"}}, 1, false, std::nullopt, ExecClass::plain, nullptr, 5),
    row("terminal_close", {P{"request", ParamKind::record, false, "TerminalRequest"}}, 1, false, StateId::terminals, ExecClass::quick, nullptr, 5),
    row("terminal_open", {P{"request", ParamKind::record, false, "TerminalRequest"}}, 1, true, StateId::terminals, ExecClass::quick, nullptr, 5),
    row("terminal_resize", {P{"request", ParamKind::record, false, "TerminalRequest"}}, 1, false, StateId::terminals, ExecClass::quick, nullptr, 5),
    row("terminal_write", {P{"request", ParamKind::record, false, "TerminalRequest"}}, 1, false, StateId::terminals, ExecClass::quick, nullptr, 5),
    row("write_project_file", {P{"root", ParamKind::text, false}, P{"relativePath", ParamKind::text, false}, P{"text", ParamKind::text, false}}, 3, false, std::nullopt, ExecClass::plain, nullptr, 5),
    row("get_memory_explorer_status", {P{"binary", ParamKind::text, true}}, 1, false, std::nullopt, ExecClass::plain, nullptr, 6),
    row("get_project_inventory", {P{"roots", ParamKind::record, true, "InventoryRoots"}}, 1, false, StateId::catalog, ExecClass::plain, nullptr, 6),
    row("import_vund_sessions", {P{"projectId", ParamKind::text, false}, P{"extraRoots", ParamKind::text_list, true}}, 2, false, StateId::catalog, ExecClass::catalog, nullptr, 6),
    row("list_memory_files", {P{"binary", ParamKind::text, true}, P{"projectId", ParamKind::text, false}, P{"offset", ParamKind::u32, true}, P{"limit", ParamKind::u32, true}}, 4, false, std::nullopt, ExecClass::plain, nullptr, 6),
    row("list_memory_projects", {P{"binary", ParamKind::text, true}, P{"query", ParamKind::text, true}, P{"offset", ParamKind::u32, true}, P{"limit", ParamKind::u32, true}}, 4, false, StateId::catalog, ExecClass::catalog_then_plain, nullptr, 6),
    row("list_memory_timeline", {P{"binary", ParamKind::text, true}, P{"projectId", ParamKind::text, true}, P{"beforeSourceUpdatedAt", ParamKind::i64, true}, P{"beforeThreadId", ParamKind::text, true}, P{"limit", ParamKind::u32, true}, P{"includePreview", ParamKind::boolean, true}}, 6, false, std::nullopt, ExecClass::plain, nullptr, 6),
    row("read_memory_file", {P{"binary", ParamKind::text, true}, P{"projectId", ParamKind::text, false}, P{"relativePath", ParamKind::text, false}}, 3, false, std::nullopt, ExecClass::plain, nullptr, 6),
    row("read_memory_timeline_record", {P{"binary", ParamKind::text, true}, P{"projectId", ParamKind::text, false}, P{"threadId", ParamKind::text, false}}, 3, false, std::nullopt, ExecClass::plain, nullptr, 6),
    row("sync_all_vund_sessions", {P{"extraRoots", ParamKind::text_list, true}}, 1, false, StateId::catalog, ExecClass::catalog, nullptr, 6),
    row("ensure_mcp_server", {P{"request", ParamKind::record, false, "SaveMcpServerRequest"}}, 1, false, std::nullopt, ExecClass::serial, &mcp::CONFIG_OPERATIONS, 7),
    row("import_external_mcp_servers", {P{"request", ParamKind::record, false, "ExternalMcpImportRequest"}}, 1, false, std::nullopt, ExecClass::serial, &mcp::CONFIG_OPERATIONS, 7),
    row("list_mcp_servers", {P{"request", ParamKind::record, false, "ListMcpServersRequest"}}, 1, false, std::nullopt, ExecClass::serial, &mcp::CONFIG_OPERATIONS, 7),
    row("preview_external_mcp_import", {P{"request", ParamKind::record, false, "ExternalMcpPreviewRequest"}}, 1, false, std::nullopt, ExecClass::serial, &mcp::CONFIG_OPERATIONS, 7),
    row("remove_mcp_server", {P{"request", ParamKind::record, false, "McpServerActionRequest"}}, 1, false, std::nullopt, ExecClass::serial, &mcp::CONFIG_OPERATIONS, 7),
    row("save_mcp_server", {P{"request", ParamKind::record, false, "SaveMcpServerRequest"}}, 1, false, std::nullopt, ExecClass::serial, &mcp::CONFIG_OPERATIONS, 7),
    row("set_mcp_server_enabled", {P{"request", ParamKind::record, false, "McpServerActionRequest"}}, 1, false, std::nullopt, ExecClass::serial, &mcp::CONFIG_OPERATIONS, 7),
    row("import_skills", {P{"request", ParamKind::record, false, "ImportSkillsRequest"}}, 1, false, std::nullopt, ExecClass::serial, &skills::SKILL_OPERATIONS, 8),
    row("install_builtin_development_skill", {P{"request", ParamKind::record, false, "InstallBuiltinDevelopmentSkillRequest"}}, 1, false, std::nullopt, ExecClass::serial, &skills::SKILL_OPERATIONS, 8),
    row("list_external_skills", {P{"request", ParamKind::record, false, "ListVundSkillsRequest"}}, 1, false, std::nullopt, ExecClass::serial, &skills::SKILL_OPERATIONS, 8),
    row("list_vund_skills", {P{"request", ParamKind::record, false, "ListVundSkillsRequest"}}, 1, false, std::nullopt, ExecClass::serial, &skills::SKILL_OPERATIONS, 8),
    row("prepare_builtin_hadro_skill_pack", {}, 0, false, std::nullopt, ExecClass::serial, &skills::SKILL_OPERATIONS, 8),
    row("preview_skill_import", {P{"request", ParamKind::record, false, "SkillImportPreviewRequest"}}, 1, false, std::nullopt, ExecClass::serial, &skills::SKILL_OPERATIONS, 8),
    row("rollback_vund_skill", {P{"request", ParamKind::record, false, "RollbackVundSkillRequest"}}, 1, false, std::nullopt, ExecClass::serial, &skills::SKILL_OPERATIONS, 8),
    row("set_vund_skill_enabled", {P{"request", ParamKind::record, false, "SetVundSkillEnabledRequest"}}, 1, false, std::nullopt, ExecClass::serial, &skills::SKILL_OPERATIONS, 8),
    row("cancel_app_update", {P{"requestId", ParamKind::text, false}}, 1, false, StateId::app_updater, ExecClass::quick, nullptr, 9),
    row("check_app_update", {}, 0, false, std::nullopt, ExecClass::async, nullptr, 9),
    row("download_app_update", {P{"requestId", ParamKind::text, false}}, 1, true, std::nullopt, ExecClass::async, nullptr, 9),
    row("get_app_update_status", {}, 0, false, StateId::app_updater, ExecClass::quick, nullptr, 9),
    row("install_app_update", {P{"recordId", ParamKind::text, false}, P{"when", ParamKind::text, false}}, 2, true, std::nullopt, ExecClass::own_task, nullptr, 9),
    row("install_vund", {}, 0, true, std::nullopt, ExecClass::own_task, nullptr, 9, "não foi possível iniciar a instalação do Vund: "),
    row("cancel_provider_login", {P{"id", ParamKind::text, false}}, 1, false, StateId::provider_login, ExecClass::plain, nullptr, 10),
    row("get_ollama_status", {}, 0, false, std::nullopt, ExecClass::plain, nullptr, 10),
    row("get_provider_accounts", {P{"binary", ParamKind::text, true}}, 1, false, std::nullopt, ExecClass::plain, nullptr, 10),
    row("get_vendor_usage", {P{"binary", ParamKind::text, true}, P{"force", ParamKind::boolean, true}}, 2, false, StateId::usage, ExecClass::own_task, nullptr, 10, "não foi possível concluir a consulta de cotas: "),
    row("provider_login_input", {P{"id", ParamKind::text, false}, P{"value", ParamKind::text, false}}, 2, false, StateId::provider_login, ExecClass::plain, nullptr, 10),
    row("provider_login_status", {P{"id", ParamKind::text, false}}, 1, false, StateId::provider_login, ExecClass::plain, nullptr, 10),
    row("pull_ollama_model", {P{"model", ParamKind::text, false}}, 1, false, std::nullopt, ExecClass::serial, &provider_accounts::OLLAMA_PULLS, 10),
    row("start_provider_login", {P{"binary", ParamKind::text, true}, P{"provider", ParamKind::text, false}}, 2, false, StateId::provider_login, ExecClass::plain, nullptr, 10),
    row("classify_auto_prompt", {P{"request", ParamKind::record, false, "ClassifyRequest"}}, 1, true, std::nullopt, ExecClass::own_task, nullptr, 11, "não foi possível classificar o pedido em segundo plano: "),
    row("get_auto_router_benchmarks", {P{"request", ParamKind::record, true, "BenchmarkRequest"}}, 1, true, std::nullopt, ExecClass::serial, &auto_router::CATALOG_OPERATIONS, 11),
    row("get_auto_router_status", {}, 0, true, std::nullopt, ExecClass::serial, &auto_router::KEY_OPERATIONS, 11),
    row("get_vovo_status", {}, 0, true, std::nullopt, ExecClass::own_task, nullptr, 11, "não foi possível consultar o Vovo: "),
    row("install_vovo", {}, 0, true, std::nullopt, ExecClass::own_task, nullptr, 11, "não foi possível preparar o Vovo: "),
    row("remove_auto_router_key", {}, 0, true, std::nullopt, ExecClass::serial, &auto_router::KEY_OPERATIONS, 11),
    row("save_auto_router_key", {P{"request", ParamKind::record, false, "RouterKeyRequest"}}, 1, true, std::nullopt, ExecClass::serial, &auto_router::KEY_OPERATIONS, 11),
    row("test_auto_router", {}, 0, true, std::nullopt, ExecClass::own_task, nullptr, 11, "não foi possível testar o roteador em segundo plano: "),
    row("cancel_parallel_builder_batch", {P{"goalId", ParamKind::text, false}, P{"requestedAt", ParamKind::u64, false}}, 2, true, StateId::parallel_runner, ExecClass::async, nullptr, 12),
    row("get_parallel_builder_batch_receipt", {P{"goalId", ParamKind::text, false}, P{"requestedAt", ParamKind::u64, false}}, 2, true, std::nullopt, ExecClass::async, nullptr, 12),
    row("get_parallel_builder_progress", {P{"goalId", ParamKind::text, false}, P{"requestedAt", ParamKind::u64, false}}, 2, true, std::nullopt, ExecClass::async, nullptr, 12),
    row("run_parallel_builder_batch", {P{"request", ParamKind::json_value, false}}, 1, true, StateId::parallel_runner, ExecClass::own_task, nullptr, 12),
    row("import_pipeline_program", {P{"request", ParamKind::record, false, "ImportPipelineProgramRequest"}}, 1, false, std::nullopt, ExecClass::serial, &pipelines::PIPELINE_OPERATIONS, 13),
    row("list_pipeline_programs", {P{"request", ParamKind::record, false, "PipelineScopedRequest"}}, 1, false, std::nullopt, ExecClass::serial, &pipelines::PIPELINE_OPERATIONS, 13),
    row("preview_pipeline_import", {P{"request", ParamKind::record, false, "PreviewPipelineImportRequest"}}, 1, false, std::nullopt, ExecClass::serial, &pipelines::PIPELINE_OPERATIONS, 13),
    row("remove_pipeline_program", {P{"request", ParamKind::record, false, "RemovePipelineProgramRequest"}}, 1, false, std::nullopt, ExecClass::serial, &pipelines::PIPELINE_OPERATIONS, 13),
    row("quality_get_config", {P{"request", ParamKind::record, false, "QualityRequest"}}, 1, true, std::nullopt, ExecClass::plain, nullptr, 14),
    row("quality_metrics_run", {P{"request", ParamKind::record, false, "MetricsRequest"}}, 1, true, std::nullopt, ExecClass::plain, nullptr, 14),
    row("quality_run", {P{"request", ParamKind::record, false, "QualityRequest"}}, 1, true, std::nullopt, ExecClass::plain, nullptr, 14),
    row("quality_set_config", {P{"request", ParamKind::record, false, "QualitySetRequest"}}, 1, true, std::nullopt, ExecClass::plain, nullptr, 14),
    row("cancel_graphify_setup", {P{"requestId", ParamKind::text, false}}, 1, false, std::nullopt, ExecClass::quick, nullptr, 15),
    row("get_graphify_mcp_preset", {P{"projectPath", ParamKind::text, false}}, 1, false, std::nullopt, ExecClass::quick, nullptr, 15),
    row("get_graphify_status", {P{"projectPath", ParamKind::text, false}}, 1, false, std::nullopt, ExecClass::plain, nullptr, 15),
    row("query_graphify_graph", {P{"projectPath", ParamKind::text, false}, P{"query", ParamKind::text, true}, P{"nodeId", ParamKind::text, true}, P{"community", ParamKind::i64, true}, P{"limit", ParamKind::u64, true}}, 5, false, std::nullopt, ExecClass::plain, nullptr, 15),
    row("setup_graphify_project", {P{"projectPath", ParamKind::text, false}, P{"requestId", ParamKind::text, false}}, 2, true, std::nullopt, ExecClass::plain, nullptr, 15),
    row("cancel_vexil_generation", {P{"requestId", ParamKind::text, false}}, 1, false, std::nullopt, ExecClass::quick, nullptr, 16),
    row("get_diagram_status", {P{"projectPath", ParamKind::text, false}}, 1, false, std::nullopt, ExecClass::plain, nullptr, 16),
    row("get_vexil_status", {P{"projectPath", ParamKind::text, false}}, 1, false, std::nullopt, ExecClass::plain, nullptr, 16),
    row("managed_browser_action", {P{"root", ParamKind::text, false}, P{"action", ParamKind::text, false}, P{"args", ParamKind::json_value, true}}, 3, true, std::nullopt, ExecClass::own_task, nullptr, 16),
    row("open_vexil", {P{"projectPath", ParamKind::text, false}, P{"binary", ParamKind::text, true}, P{"model", ParamKind::text, true}, P{"external", ParamKind::boolean, true}}, 4, false, std::nullopt, ExecClass::plain, nullptr, 16),
    row("start_vexil_generation", {P{"projectPath", ParamKind::text, false}, P{"binary", ParamKind::text, true}, P{"model", ParamKind::text, true}, P{"mode", ParamKind::text, false}, P{"language", ParamKind::text, false}, P{"prompt", ParamKind::text, false}, P{"requestId", ParamKind::text, false}}, 7, true, std::nullopt, ExecClass::plain, nullptr, 16),
    row("stop_vexil", {P{"projectPath", ParamKind::text, false}}, 1, false, std::nullopt, ExecClass::plain, nullptr, 16),
    row("cancel_optional_integration", {P{"requestId", ParamKind::text, false}, P{"kind", ParamKind::text, false}}, 2, false, std::nullopt, ExecClass::quick, nullptr, 17),
    row("cancel_rtk_install", {P{"requestId", ParamKind::text, false}}, 1, false, std::nullopt, ExecClass::quick, nullptr, 17),
    row("cancel_uv_install", {P{"requestId", ParamKind::text, false}}, 1, false, std::nullopt, ExecClass::quick, nullptr, 17),
    row("configure_rtk_for_vund", {P{"requestId", ParamKind::text, false}}, 1, true, std::nullopt, ExecClass::plain, nullptr, 17),
    row("disconnect_ai_memory_from_vund", {P{"requestId", ParamKind::text, false}}, 1, true, std::nullopt, ExecClass::plain, nullptr, 17),
    row("disconnect_rtk_from_vund", {P{"requestId", ParamKind::text, false}}, 1, true, std::nullopt, ExecClass::plain, nullptr, 17),
    row("get_ai_memory_status", {}, 0, false, std::nullopt, ExecClass::plain, nullptr, 17),
    row("get_rtk_status", {}, 0, false, std::nullopt, ExecClass::plain, nullptr, 17),
    row("get_uv_status", {}, 0, false, std::nullopt, ExecClass::plain, nullptr, 17),
    row("install_rtk", {P{"requestId", ParamKind::text, false}, P{"update", ParamKind::boolean, false}}, 2, true, std::nullopt, ExecClass::plain, nullptr, 17),
    row("install_uv", {P{"requestId", ParamKind::text, false}, P{"update", ParamKind::boolean, false}}, 2, true, std::nullopt, ExecClass::plain, nullptr, 17),
    row("setup_ai_memory_for_vund", {P{"requestId", ParamKind::text, false}}, 1, true, std::nullopt, ExecClass::plain, nullptr, 17),
    row("update_ai_memory_for_vund", {P{"requestId", ParamKind::text, false}}, 1, true, std::nullopt, ExecClass::plain, nullptr, 17),
};

}  // namespace

// Returns a view, not a copy: the span points straight into kCommands, which has static storage,
// so it and references to its rows stay valid until the program ends. The elements are const and
// nothing writes to them after initialisation, so several threads may read them without a lock.
// The length comes from the array type, so a new row is included without a total to update.
// Callers get the rows in table order, by subsystem and then by name, and should read params only
// up to param_count.
std::span<const CommandRow> command_table() { return kCommands; }

}  // namespace tarvo

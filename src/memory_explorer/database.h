// The agent's memory database, opened read-only after every folder on the
// way has been proven, and the memory projects it lists.
//
//   auto db = TRY(open_memory_db(source));          // schema checked
//   auto rows = TRY(query_project_rows(db));        // at most 20000
//   std::string cwd = TRY(project_for_id(db, id));  // the reverse lookup
//
// A connection belongs to one command and one thread; the agent may keep
// writing meanwhile, so statements wait up to two seconds for its locks.
// Only the fixed texts below reach the caller, never SQLite's own words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "memory_explorer/source.h"
#include "support/result.h"
#include "support/sqlite.h"

namespace tarvo::memory_explorer {

namespace texts {
inline constexpr std::string_view kDatabaseMissing = "O banco de memória local do Vund ainda não existe.";
inline constexpr std::string_view kDatabaseNotRegular = "O banco de memória do Vund não é um arquivo regular.";
inline constexpr std::string_view kDatabaseNotAccessible = "O banco de memória local do Vund não está acessível.";
inline constexpr std::string_view kDataFolderNotAccessible = "O diretório de dados local do Vund não está acessível.";
inline constexpr std::string_view kDatabaseOutsideFolder = "O banco de memória saiu do diretório de dados do Vund.";
inline constexpr std::string_view kDatabaseOpenFailed = "Não foi possível abrir o banco de memória local do Vund.";
inline constexpr std::string_view kDatabaseBusy = "O banco de memória local do Vund está ocupado.";
inline constexpr std::string_view kQueryOnlyFailed = "Não foi possível proteger a consulta ao banco de memória.";
inline constexpr std::string_view kSchemaPrepareFailed = "Não foi possível validar o esquema de memória do Vund.";
inline constexpr std::string_view kSchemaReadFailed = "Não foi possível ler o esquema de memória do Vund.";
inline constexpr std::string_view kSchemaIncompatible =
    "O esquema de memória local do Vund não é compatível com esta versão.";
inline constexpr std::string_view kProjectsPrepareFailed = "Não foi possível listar os projetos do índice de memória.";
inline constexpr std::string_view kProjectsQueryFailed = "Não foi possível ler os projetos do índice de memória.";
inline constexpr std::string_view kInvalidOrigin = "O índice de memória contém uma origem inválida.";
inline constexpr std::string_view kInvalidProjectId = "O identificador do projeto de memória é inválido.";
inline constexpr std::string_view kBeyondProjectCap =
    "Este índice contém mais projetos do que o limite de navegação seguro.";
inline constexpr std::string_view kProjectGone = "O projeto de memória não existe mais no índice do Vund.";
}  // namespace texts

// The most memory projects any page considers.
inline constexpr size_t kMaxMemoryProjects = 20000;

// One distinct working folder of `threads`.
struct ProjectRow {
  std::string cwd;               // exactly as stored
  uint64_t thread_count = 0;     // distinct threads with that folder
  uint64_t memory_records = 0;   // of those, threads with a memory record with content
};

struct ProjectRows {
  std::vector<ProjectRow> rows;  // in folder order, ignoring ASCII case
  bool truncated = false;        // more than kMaxMemoryProjects folders
};

// Opens agent.db read-only (no URI names, 2 s busy time-out, query_only,
// statements ended at the source's query deadline) after checking its
// folder chain, that it is a regular file inside that folder, and its
// schema: `threads` and `stage1_outputs` must be tables.
Result<sqlite::Db> open_memory_db(const VundMemorySource& source);

// The columns the explorer reads must all be there.
Status ensure_memory_schema(sqlite::Db& db);

Result<ProjectRows> query_project_rows(sqlite::Db& db);

// The stored working folder of the project with this identifier.
Result<std::string> project_for_id(sqlite::Db& db, std::string_view project_id);

// A text column read as the agent's text: a value of another type, or bytes
// that are not UTF-8, fail as an unreadable row.
Result<std::string> memory_text(const sqlite::Stmt& st, int column);
Result<std::optional<std::string>> memory_opt_text(const sqlite::Stmt& st, int column);

}  // namespace tarvo::memory_explorer

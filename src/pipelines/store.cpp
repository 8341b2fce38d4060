#include "pipelines/store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "mcp/scope.h"
#include "pipelines/schema.h"
#include "support/beneath.h"
#include "support/folder.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/kernel_lock.h"
#include "support/os_error.h"
#include "support/project_folder.h"
#include "support/text.h"
#include "vund/agent_config.h"

namespace tarvo::pipelines {

namespace stdfs = std::filesystem;

namespace {

// A listing reads the two small files of every program; anything beyond
// this is no file the import wrote, and a FIFO or device is never waited on.
constexpr uint64_t kMaxListedFileBytes = 64ull * 1024 * 1024;
// The check's own limit, in bytes of the file; the agent reads no more of
// a program file either, so a longer one is listed as one it cannot run.
constexpr uint64_t kMaxProgramFileBytes = kMaxProgramBytes;

constexpr std::string_view kProgramUnreadable = "não foi possível ler o programa: ";
constexpr std::string_view kProgramInvalid = "programa importado está inválido: ";
constexpr std::string_view kManifestUnreadable = "não foi possível ler o manifesto: ";
// The agent's reader gives the same reasons.
constexpr std::string_view kLinkedInProject = " é um link simbólico; num projeto o destino não é lido";
constexpr std::string_view kManifestNotJson = "manifest.json não é JSON válido";

Result<stdfs::path> canonical_project(const std::string& trimmed) {
  auto canonical = fs::canonicalize(trimmed);
  if (!canonical) return fail(std::string(kProjectUnresolved) + canonical.error());
  return *canonical;
}

Result<fs::ScopeFolder> project_target(const std::optional<std::string>& project_path) {
  const stdfs::path root = TRY(fs::project_folder(project_path.value_or(""), {.empty = kNoProject,
                                                                              .missing = kProjectUnresolved,
                                                                              .not_a_folder = kProjectMissing,
                                                                              .missing_says_why = true}));
  const stdfs::path vund = root / ".vund";
  const stdfs::path folder = vund / "pipelines";
  if (fs::leaves_folder(vund, root) || fs::leaves_folder(folder, root)) {
    return fail(mcp::kVundOutsideProject);
  }
  return fs::ScopeFolder{folder, root};
}

// The bytes of the file `name` of a program folder as the agent reads it:
// nothing when there is none, or else the bytes or why they cannot be read.
// Only a regular file is read (a link to one counts where `links` follows
// them).
std::optional<Result<std::string>> read_folder_file(const stdfs::path& folder, std::string_view name,
                                                    uint64_t limit, fs::Links links) {
  auto read = fs::read_bounded(folder / name, limit, links);
  if (!read) {
    const fs::ReadError& e = read.error();
    if (e.step == fs::ReadStep::open && (e.err == ENOENT || e.err == ENOTDIR)) return std::nullopt;
    if (e.step == fs::ReadStep::open && e.err == ELOOP) {
      if (links == fs::Links::follow) return std::nullopt;  // a loop of links leads to no file
      return fail(std::string(name) + std::string(kLinkedInProject));
    }
    if (e.step == fs::ReadStep::not_regular) {
      return fail(std::string(name) + (e.err == EISDIR ? " é uma pasta" : " " + std::string(fs::kNotRegularFile)));
    }
    return fail(e.text());
  }
  if (read->truncated) return fail(std::string(name) + " excede " + std::to_string(limit) + " bytes");
  return std::move(read->bytes);
}

// The manifest of a program folder: nothing when there is none, or else the
// document or why it cannot be read. The reader refuses any byte sequence
// that is not UTF-8, so a text that parses is UTF-8 and needs no walk of
// its own.
std::optional<Result<Json>> read_manifest(const stdfs::path& folder, fs::Links links) {
  auto bytes = read_folder_file(folder, "manifest.json", kMaxListedFileBytes, links);
  if (!bytes) return std::nullopt;
  if (!*bytes) return fail(std::string(kManifestUnreadable) + bytes->error());
  auto parsed = json::parse_json(**bytes);
  if (!parsed) return fail(std::string(kManifestUnreadable) + std::string(kManifestNotJson));
  return std::move(*parsed);
}

// The program file of a program folder as the agent reads it before a run:
// nothing when there is none, or else the document or why it cannot run.
// A damaged file is reported, never taken for a missing one, so the tab
// shows the copy the agent finds first and the reason it refuses it.
std::optional<Result<Json>> read_program(const stdfs::path& folder, fs::Links links) {
  auto bytes = read_folder_file(folder, "program.json", kMaxProgramFileBytes, links);
  if (!bytes) return std::nullopt;
  if (!*bytes) return fail(std::string(kProgramUnreadable) + bytes->error());
  const ProgramSchemaResult checked = validate_program_schema(**bytes);
  if (!checked.errors.empty()) {
    std::string reason(kProgramInvalid);
    for (size_t i = 0; i < checked.errors.size(); ++i) reason += (i == 0 ? "" : "; ") + checked.errors[i];
    return fail(std::move(reason));
  }
  return std::move(*json::parse_json(**bytes));
}

std::optional<std::string> text_member(const Json& doc, const char* key) {
  if (!doc.is_object()) return std::nullopt;
  auto found = doc.find(key);
  if (found == doc.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

PipelineProgramEntry entry_of(const stdfs::path& folder, const std::string& name, std::string_view scope,
                              const Json& manifest, const Json& program) {
  PipelineProgramEntry entry;
  entry.id = name;
  entry.scope = std::string(scope);
  entry.path = path_text(folder);
  entry.name = text_member(program, "name").value_or(name);
  entry.description = text_member(program, "description").value_or("");
  if (program.is_object()) {
    auto steps = program.find("steps");
    if (steps != program.end() && steps->is_array()) entry.steps = steps->size();
  }
  entry.imported_at = text_member(manifest, "importedAt");
  entry.source_path = text_member(manifest, "sourcePath");
  entry.compatibility = text_member(manifest, "compatibility").value_or("unknown");
  return entry;
}

bool lowercase_hex(std::string_view text, size_t digits) {
  return text.size() == digits &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A staging or removal name of a program id, as an import or a removal
// makes it.
bool hidden_program_name(std::string_view name) {
  if (!name.starts_with('.')) return false;
  const std::string_view rest = name.substr(1);
  for (const std::string_view mark : {kImportingMark, kRemovingMark}) {
    const size_t at = rest.rfind(mark);
    if (at == std::string_view::npos || !is_program_slug(rest.substr(0, at))) continue;
    const std::string_view tail = rest.substr(at + mark.size());
    if (mark == kImportingMark ? lowercase_hex(tail, 8) : fs::is_uuid_named(tail, "", "")) return true;
  }
  return false;
}

}  // namespace

Result<Fd> hold_store(int folder) {
  Fd held(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!held) return held;
  const int err = fs::lock_exclusive_until(held.get(), fs::lock_deadline(kStoreLockWait));
  if (err == EWOULDBLOCK) return fail(kStoreBusy);
  if (err != 0) return Fd();
  auto listing = fs::Folder::open_at(held.get(), ".", fs::Links::refuse);
  auto entries = listing ? listing->entries() : std::unexpected(listing.error());
  if (!entries) return held;
  for (const fs::FolderEntry& entry : *entries) {
    if (hidden_program_name(entry.name)) fs::remove_tree_at(held.get(), entry.name.c_str());
  }
  return held;
}

std::string path_text(const stdfs::path& path) { return text::lossy_utf8(path.native()); }

Result<fs::ScopeFolder> pipelines_target_of(const PipelineScopedRequest& request) {
  if (!request.scope || *request.scope == "user") {
    return fs::ScopeFolder{TRY(vund::user_agent_dir(request.binary)) / "pipelines", std::nullopt};
  }
  if (*request.scope == "project") return project_target(request.project_path);
  return fail(kInvalidScope);
}

Result<stdfs::path> pipelines_target(const PipelineScopedRequest& request) {
  return TRY(pipelines_target_of(request)).folder;
}

std::vector<PipelineProgramEntry> managed_pipelines_at(const stdfs::path& folder, std::string_view scope) {
  std::vector<PipelineProgramEntry> out;
  auto listing = fs::Folder::open(folder);
  if (!listing) return out;
  while (true) {
    auto next = listing->next();
    if (!next || !*next) break;
    const fs::FolderEntry& entry = **next;
    // The entry's own kind: a link to a program folder is no program folder.
    auto kind = listing->kind(entry);
    if (!kind || *kind != fs::EntryKind::folder) continue;
    const std::string name = text::lossy_utf8(entry.name);
    if (name.starts_with('.')) continue;
    const stdfs::path program_folder = folder / entry.name;
    // An import never writes a link; one committed in a project could lead
    // out of it.
    const fs::Links links = scope == "project" ? fs::Links::refuse : fs::Links::follow;
    // A folder without either file holds no program; a damaged manifest
    // or program file makes a copy the agent refuses, the manifest's
    // reason first, as its reader gives them.
    auto manifest = read_manifest(program_folder, links);
    if (!manifest) continue;
    auto program = read_program(program_folder, links);
    if (!program) continue;
    if (!*manifest || !*program) {
      PipelineProgramEntry damaged = entry_of(program_folder, name, scope, manifest->value_or(Json()), Json());
      damaged.error = !*manifest ? std::move(manifest->error()) : std::move(program->error());
      out.push_back(std::move(damaged));
      continue;
    }
    out.push_back(entry_of(program_folder, name, scope, **manifest, **program));
  }
  return out;
}

Result<std::vector<PipelineProgramEntry>> list_pipeline_programs_blocking(const PipelineScopedRequest& request) {
  const stdfs::path user_dir = TRY(vund::user_agent_dir(request.binary));
  auto entries = managed_pipelines_at(user_dir / "pipelines", "user");
  const std::string project = request.project_path ? text::trim(*request.project_path) : std::string();
  if (!project.empty()) {
    const stdfs::path root = TRY(canonical_project(project));
    // As for a change: a committed link leading out is named, never read through.
    if (fs::leaves_folder(root / ".vund", root) || fs::leaves_folder(root / ".vund" / "pipelines", root)) {
      return fail(mcp::kVundOutsideProject);
    }
    auto more = managed_pipelines_at(root / ".vund" / "pipelines", "project");
    std::move(more.begin(), more.end(), std::back_inserter(entries));
  }
  std::vector<std::pair<std::string, PipelineProgramEntry>> keyed;
  keyed.reserve(entries.size());
  for (auto& entry : entries) keyed.emplace_back(text::to_lower(entry.name), std::move(entry));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PipelineProgramEntry> out;
  out.reserve(keyed.size());
  for (auto& [key, entry] : keyed) out.push_back(std::move(entry));
  return out;
}

Result<std::string> remove_pipeline_program_blocking(const RemovePipelineProgramRequest& request) {
  if (!is_program_slug(request.program_id)) return fail(kInvalidProgramId);
  const fs::ScopeFolder target = TRY(pipelines_target_of(request.target));
  const auto scope_folder = TRY(fs::open_scope_folder(target, fs::Missing::absent, kRemoveFailed, mcp::kVundOutsideProject));
  if (!scope_folder) return fail(kProgramNotFound);
  const Fd held = TRY(hold_store(scope_folder->get()));
  const char* id = request.program_id.c_str();
  struct stat st;
  if (::fstatat(scope_folder->get(), id, &st, 0) != 0 || !S_ISDIR(st.st_mode)) return fail(kProgramNotFound);
  // Moved aside under a hidden name first, on the disk (a rename the disk
  // did not confirm is taken back), and only then removed: a removal cut
  // short never leaves half a program at its name, which the listing would
  // not show and an import would skip as installed. Through the folder held
  // open: a link in the program's place goes as a link, its target stays.
  const std::string aside = "." + request.program_id + std::string(kRemovingMark) + hash::uuid_v4();
  const int folder = scope_folder->get();
  if (auto moved = fs::rename_durable_at(folder, id, folder, aside.c_str(), {.replace = false}); !moved) {
    return fail(std::string(kRemoveFailed) + moved.error().text());
  }
  // What cannot be removed stays under the hidden name, listed as nothing.
  fs::remove_tree_at(folder, aside.c_str());
  return path_text(target.folder / request.program_id);
}

}  // namespace tarvo::pipelines

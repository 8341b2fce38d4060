/*
 * Reads a program file chosen by path, classifies it, and either describes it or installs it under
 * its id in the scope's pipelines folder. Preview and import share the steps that open, read, hash
 * and classify the source, so the same bytes under the same name get the same verdict from both.
 * The import then goes further: it compares the expected hash, looks for an installed program with
 * that id, builds both texts in memory and only then touches the disk. It writes into a staging
 * folder and renames that into place, so the final name never shows a half-written program.
 */
#include "pipelines/import.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "mcp/scope.h"
#include "support/beneath.h"
#include "support/clock.h"
#include "support/fd.h"
#include "support/fs.h"
#include "support/hash.h"
#include "support/local_paths.h"
#include "support/os_error.h"
#include "support/own_folder.h"
#include "support/text.h"

namespace tarvo::pipelines {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kUnresolvedSource = "não foi possível validar o arquivo do programa: ";
constexpr std::string_view kUnreadableSource = "não foi possível ler o arquivo do programa: ";

// The `unsigned char` parameter matters: a byte above 0x7F passed to `tolower` as a negative
// `char` would be undefined behaviour.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The part after the name's last full stop; none for a name whose only full
// stop is its first character, or without one.
std::optional<std::string> extension_of(std::string_view name) {
  // "Flow.JSON" gives "json" and "a.tar.yml" gives "yml"; "prog." gives an empty extension, while
  // ".json" and "prog" give none.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return ascii_lower(name.substr(dot + 1));
}

PipelineDetection incompatible(std::string error) {
  return PipelineDetection{.compatibility = "incompatible", .errors = {std::move(error)}, .warnings = {}, .program = {}};
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) out += (out.empty() ? "" : "; ") + text;
  return out;
}

// Whether the program folder exists (following links), asked of the scope
// folder opened as the import will open it.
Result<bool> installed(const fs::ScopeFolder& target, const std::string& id) {
  const auto folder = TRY(fs::open_scope_folder(target, fs::Missing::absent, "não foi possível preparar a pasta de pipelines: ",
                                                mcp::kVundOutsideProject));
  // A null folder means the scope has no pipelines folder yet, so nothing can be installed in it;
  // `install` creates it later.
  return folder && fs::exists_at(folder->get(), id.c_str(), fs::Links::follow);
}

// The source as both commands read it: expanded, canonical, its status.
struct Source {
  stdfs::path path;
  uint64_t size = 0;
  std::string file_name;  // empty when not UTF-8
};

// The size is a snapshot taken before any reading, which lets callers turn away a large file
// without loading it. `read_source` applies the limit again.
Result<Source> open_source(std::string_view typed) {
  const stdfs::path expanded = expand_local_path(typed);
  Source source;
  source.path = TRY_CONTEXT(fs::canonicalize(expanded), kUnresolvedSource);
  struct stat st;
  if (::stat(source.path.c_str(), &st) != 0) return fail(std::string(kUnreadableSource) + os_error(errno));
  source.size = static_cast<uint64_t>(st.st_size);
  const std::string name = source.path.filename().native();
  // With the name left empty, detection skips its extension test and a candidate without a program
  // is shown as "programa".
  if (text::is_valid_utf8(name)) source.file_name = name;
  return source;
}

// The bytes of the source; nothing when the file grew past the limit after
// its size was read.
Result<std::optional<std::string>> read_source(const Source& source) {
  // A failed read is an error, but too many bytes is an empty value: the preview shows that as an
  // incompatible candidate, while the import refuses it.
  auto read = fs::read_bounded(source.path, kMaxProgramBytes);
  if (!read) return fail(std::string(kUnreadableSource) + read.error().text());
  if (read->truncated) return std::nullopt;
  return std::optional<std::string>(std::move(read->bytes));
}

PipelineImportCandidate candidate_of(const PipelineDetection& detection, const Source& source,
                                     const stdfs::path& target) {
  const auto& program = detection.program;
  std::optional<std::string> warning;
  // Errors take the place of warnings in this summary line; both lists are still sent whole below.
  if (!detection.errors.empty()) warning = joined(detection.errors);
  else if (!detection.warnings.empty()) warning = joined(detection.warnings);
  // Members are filled by position, so a change to the order of fields in
  // `PipelineImportCandidate` must be repeated here. The last one, whether the id is installed,
  // holds for the moment of the preview; the import asks again.
  return PipelineImportCandidate{
      program ? std::optional<std::string>(program->id) : std::nullopt,
      program ? program->name : (source.file_name.empty() ? "programa" : source.file_name),
      program ? program->description : "",
      program ? program->steps.size() : 0,
      detection.compatibility,
      detection.compatibility != "incompatible",
      std::move(warning),
      detection.errors,
      detection.warnings,
      program ? fs::exists(target / program->id, fs::Links::follow) : false};
}

// `detection.program` must be set, as it is dereferenced unchecked. The two hashes cover different
// texts: `source_hash` the bytes the user chose, `program_hash` the normalised text written to
// program.json.
Result<std::string> manifest_text(const PipelineDetection& detection, const ImportPipelineProgramRequest& request,
                                  const Source& source, const std::string& source_hash,
                                  const std::string& program_hash) {
  const PipelineProgram& program = *detection.program;
  const Json manifest = {{"compatibility", detection.compatibility},
                         {"ignoredFields", detection.warnings},
                         {"importedAt", chrono_now_iso8601()},
                         {"kind", "vund-studio-pipeline-import"},
                         {"programHash", program_hash},
                         {"programId", program.id},
                         {"programName", program.name},
                         {"programSchemaVersion", program.schema_version},
                         {"schema", 1},
                         {"scope", request.target.scope == "project" ? "project" : "user"},
                         {"sourceHash", source_hash},
                         {"sourceHashAlgorithm", "sha256"},
                         {"sourcePath", path_text(source.path)}};
  // Serialising may throw; the exception is turned into a failure here, before anything has been
  // written.
  try {
    return json::dump_pretty(manifest) + "\n";
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

// Created in the staging folder, and synced before the folder is put in
// place. The folder is new: whatever stands at the name was put there since
// (a link, a FIFO, a hard link to a file elsewhere), and is never opened.
Status write_new_file(int folder_fd, const char* name, std::string_view bytes) {
  Fd fd(::openat(folder_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return fail(os_error(errno));
  TRYV(fs::write_all(fd.get(), bytes));
  // The result of `close` is checked too, because some file systems report a failed write only
  // then.
  if (::fsync(fd.get()) != 0 || fd.close() != 0) return fail(os_error(errno));
  return {};
}

// Steps on disk: the staging folder, both files, the rename, all through
// the scope folder opened once (inside a project, beneath it without
// following a link). The program is on the disk, whole, before it is
// answered. The staging folder is removed after a failure only when this
// call created it.
Status install(const fs::ScopeFolder& target, const std::string& id, const std::string& program_text,
               const std::string& manifest, const ImportSeams& seams) {
  const auto opened = TRY(fs::open_scope_folder(target, fs::Missing::make, "não foi possível preparar a pasta de pipelines: ",
                                                mcp::kVundOutsideProject));
  const int folder = opened->get();
  // Nothing reads `held`; its lifetime is what counts. It stays open until the function returns,
  // and so covers the rename and the clean-up.
  const Fd held = TRY(hold_store(folder));
  const std::string staging = "." + id + std::string(kImportingMark) + seams.suffix();
  // A name that already exists is a failure here, before the clean-up below can apply. Getting
  // past this line proves that the staging folder is this call's own.
  if (::mkdirat(folder, staging.c_str(), 0755) != 0) {
    return fail("não foi possível preparar a importação: " + os_error(errno));
  }
  // Run as a lambda so that each early return inside it, the `TRYV` ones included, arrives at the
  // single clean-up after it.
  auto staged = [&]() -> Status {
    const Fd out(::openat(folder, staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out) return fail("não foi possível preparar a importação: " + os_error(errno));
    TRYV_CONTEXT(write_new_file(out.get(), "program.json", program_text), "não foi possível gravar o programa: ");
    if (seams.after_program_written) seams.after_program_written(target.folder / staging);
    TRYV_CONTEXT(write_new_file(out.get(), "manifest.json", manifest), "não foi possível gravar o manifesto: ");
    // The files were synced one by one; this syncs the folder that lists them, so that both names
    // are stored before the rename makes the folder visible.
    if (::fsync(out.get()) != 0) return fail("não foi possível concluir a importação: " + os_error(errno));
    // Never replaces a folder that appeared at the destination meanwhile.
    if (auto moved = fs::rename_durable_at(folder, staging.c_str(), folder, id.c_str(), {.replace = false}); !moved) {
      return fail("não foi possível concluir a importação: " + moved.error().text());
    }
    return {};
  }();
  // After a successful rename the staging name is gone and there is nothing to remove. The outcome
  // of the removal is not looked at, so the caller gets the error that stopped the import.
  if (!staged) fs::remove_tree_at(folder, staging.c_str());
  return staged;
}

}  // namespace

// The cheap tests on name, size and encoding come before parsing, and the first one that fails
// gives the only error. Past them, the schema check may report several.
PipelineDetection detect_pipeline_program(std::string_view text, std::string_view file_name) {
  const auto extension = extension_of(file_name);
  if (extension == "yml" || extension == "yaml") {
    return incompatible("YAML não é aceito como fonte de programa; use o mesmo schema em JSON");
  }
  // An unknown name is let through to be judged by content alone. "plan.JSON" passes because
  // extensions are compared in lower case; "plan" and "plan.txt" do not.
  if (!file_name.empty() && extension != "json") return incompatible("programas precisam ser arquivos .json");
  if (text.size() > kMaxProgramBytes) return incompatible("programa excede 524288 bytes");
  // Read with replacement characters, it would be another program than the
  // one chosen.
  if (!text::is_valid_utf8(text)) return incompatible("o arquivo do programa não está em UTF-8");
  auto doc = json::parse_json(text);
  if (!doc) return incompatible("JSON inválido: " + doc.error());
  if (!doc->is_object() || !doc->contains("steps")) {
    return incompatible("o arquivo não parece um programa de pipeline (falta `steps`)");
  }
  // The document parsed above serves only the two earlier messages; the schema check starts again
  // from the text.
  ProgramSchemaResult checked = validate_program_schema(text);
  PipelineDetection detection;
  detection.errors = std::move(checked.errors);
  detection.warnings = std::move(checked.warnings);
  detection.program = std::move(checked.program);
  // The presence of a program decides, not the error list. Warnings then separate "adaptable" from
  // "compatible".
  if (!detection.program) detection.compatibility = "incompatible";
  else detection.compatibility = detection.warnings.empty() ? "compatible" : "adaptable";
  // What is written is indented: a source within the limit can make a file
  // past it, which no reader takes.
  if (detection.program && program_json(*detection.program).size() + 1 > kMaxProgramBytes) {
    return incompatible("o programa gravado excederia " + std::to_string(kMaxProgramBytes) + " bytes");
  }
  return detection;
}

// A clock set before 1970 gives the epoch, 1970-01-01T00:00:00.000Z, instead of a negative time.
std::string chrono_now_iso8601() { return time_fmt::rfc3339_utc_ms(std::max<int64_t>(0, system_clock().now_ms())); }

std::string random_suffix() {
  std::random_device source;
  // Eight digits and the terminating null. Small values are padded, so 0x2a becomes "0000002a".
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(source()));
  return digits;
}

Result<PipelineImportPreview> preview_pipeline_import_blocking(const PreviewPipelineImportRequest& request) {
  const Source source = TRY(open_source(request.source_path));
  const stdfs::path target = TRY(pipelines_target(request.target));
  std::optional<std::string> bytes;
  // A file already over the limit is not read at all; one that grows past it during the read
  // leaves `bytes` empty as well. Both end as a candidate with the too-large error and no hash,
  // not as a failed call.
  if (source.size <= kMaxProgramBytes) bytes = TRY(read_source(source));
  std::optional<std::string> hash;
  PipelineDetection detection;
  if (!bytes) {
    detection = incompatible(std::string(kTooLarge));
  } else {
    // Hash and verdict come from the same buffer, so the hash identifies exactly the bytes the
    // preview describes. An incompatible file gets one too.
    hash = hash::sha256_hex(*bytes);
    detection = detect_pipeline_program(*bytes, source.file_name);
  }
  return PipelineImportPreview{path_text(source.path), path_text(target), std::move(hash),
                               {candidate_of(detection, source, target)}};
}

Result<ImportPipelineProgramResult> import_pipeline_program_blocking(const ImportPipelineProgramRequest& request,
                                                                     const ImportSeams& seams) {
  const Source source = TRY(open_source(request.source_path));
  if (source.size > kMaxProgramBytes) return fail(kTooLarge);
  const auto bytes = TRY(read_source(source));
  if (!bytes) return fail(kTooLarge);
  const std::string source_hash = hash::sha256_hex(*bytes);
  // Compared before classifying, so a file edited into something invalid is reported as changed.
  // Without an expected hash the comparison is skipped.
  if (request.expected_source_hash && *request.expected_source_hash != source_hash) {
    return fail(kSourceChanged);
  }
  const PipelineDetection detection = detect_pipeline_program(*bytes, source.file_name);
  if (!detection.program) return fail("programa incompatível: " + joined(detection.errors));
  const fs::ScopeFolder scope_folder = TRY(pipelines_target_of(request.target));
  const stdfs::path& target = scope_folder.folder;
  const std::string& id = detection.program->id;
  // The id goes into exactly one of the two lists, and the program's path is given only when this
  // call wrote it.
  auto answer = [&](bool imported) {
    const std::vector<std::string> ids = {id};
    return ImportPipelineProgramResult{
        imported ? ids : std::vector<std::string>{}, imported ? std::vector<std::string>{} : ids, path_text(target),
        imported ? std::optional<std::string>(path_text(target / id / "program.json")) : std::nullopt};
  };
  // An installed id is a normal answer, not an error. If the folder appears after this check, the
  // rename that does not replace makes the import fail instead.
  if (TRY(installed(scope_folder, id))) return answer(false);
  std::string program_text;
  try {
    program_text = program_json(*detection.program) + "\n";
  } catch (const std::exception& error) {
    return fail(std::string("não foi possível serializar o programa: ") + error.what());
  }
  // The hash is taken over the text with its final newline, the same bytes that go into
  // program.json, so hashing the installed file gives `programHash` as long as it is unchanged.
  const std::string manifest =
      TRY(manifest_text(detection, request, source, source_hash, hash::sha256_hex(program_text)));
  TRYV(install(scope_folder, id, program_text, manifest, seams));
  return answer(true);
}

}  // namespace tarvo::pipelines

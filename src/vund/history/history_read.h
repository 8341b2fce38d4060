// One read of a running agent's durable session file and of the images it
// references. A read begins on the session file (its blob references are
// collected and the agent's blob folder found); once a snapshot has been
// paged to its end the read may switch to one referenced image. The read
// lives in the session's record (VundSession::history) and is replaced by
// the next read that begins.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"
#include "vund/agent_dirs.h"
#include "vund/history/snapshot.h"

namespace tarvo::vund::history {

namespace stdfs = std::filesystem;

// The standard changed-file text: asks the user to read again.
inline constexpr std::string_view kChangedFile =
    "O arquivo da sessão Vund mudou durante a leitura; o histórico anterior foi preservado. Tente ler novamente.";
// The failure every reader answers when the file moved under it.
inline std::unexpected<std::string> changed_file() { return fail(kChangedFile); }
inline constexpr std::string_view kInvalidDurableJson = "A sessão Vund contém JSON durável inválido.";
inline constexpr std::string_view kHeaderMismatch =
    "O arquivo durável não corresponde à sessão Vund ativa ou usa uma versão não suportada.";
inline constexpr std::string_view kInvalidProfile = dir_texts::kInvalidProfileFolder;  // vund_blob_directory's
inline constexpr std::string_view kInvalidCursor =
    "O cursor de leitura do histórico Vund é inválido ou pertence a outra leitura.";
inline constexpr std::string_view kImageNotInHistory = "A imagem não pertence ao histórico desta sessão Vund.";
inline constexpr std::string_view kImageUnavailable = "Uma imagem durável desta sessão Vund não está disponível.";
inline constexpr std::string_view kImageTooLarge = "Uma imagem durável desta sessão Vund excede o limite de 64 MiB.";
inline constexpr std::string_view kImageOutsideStore =
    "O arquivo da imagem Vund está fora do armazenamento autorizado.";
inline constexpr std::string_view kImageIntegrity =
    "Uma imagem durável da sessão Vund falhou na verificação de integridade.";

// The only session header version this reader knows.
inline constexpr int kSessionVersion = 3;

struct HistoryRead {
  ByteSnapshot snapshot;  // the session file's, or after a switch an image's
  stdfs::path session_file;
  std::string session_id;
  std::set<std::string> blob_references;
  std::optional<stdfs::path> blob_folder;  // none when there are no references
  std::optional<std::string> current_blob;

  // Lets go of the open snapshot.
  void close() { snapshot.close(); }
};

// Opens the session file, checks its header against `session_id`, collects
// its blob references and, when there are any, asks the agent (`binary`)
// for its profile folder to find the blob folder.
Result<HistoryRead> begin_history(const stdfs::path& session_file, const std::string& session_id,
                                  const std::string& binary);

// The 64-digit digest of a well-formed blob reference
// ("blob:sha256:" + 64 lowercase hex digits), nullopt for anything else.
std::optional<std::string_view> blob_hash(std::string_view text);

// Adds every blob reference among the strings of `value` (array elements
// and object values, at any depth; keys are not looked at).
void collect_blobs(const Json& value, std::set<std::string>& out);

}  // namespace tarvo::vund::history

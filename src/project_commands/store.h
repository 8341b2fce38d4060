// The project's template document, `.tarvo/commands.json`: read and
// normalised on every call, written whole (normalised, pretty JSON with
// byte-sorted keys and a final line feed) through a unique temporary file
// that is renamed over the old one, so a reader sees the old or the new
// document and two saves never mix their bytes. A `.tarvo` link (a cloned
// repository may carry one) must lead to a folder inside the project, and a
// `commands.json` link must not lead outside it, for reads and saves alike;
// a save writes through `.tarvo` opened beneath the project without
// following links, so one swapped in meanwhile cannot lead it outside.
//
//   auto doc = TRY(read_in("/home/u/proj"));                // exists: false when absent
//   auto saved = TRY(save_in("/home/u/proj", std::nullopt));  // the sample
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "project_commands/normalize.h"
#include "support/fs.h"
#include "support/json.h"
#include "support/project_folder.h"
#include "support/result.h"

namespace tarvo::project_commands {

inline constexpr const char* kProjectMissing = "A pasta do projeto não existe.";
inline constexpr const char* kInvalidDocument = ".tarvo/commands.json não é um JSON válido.";
inline constexpr const char* kTarvoOutside = fs::kTarvoOutside;
inline constexpr const char* kDocumentOutside = "O arquivo .tarvo/commands.json aponta para fora do projeto.";
inline constexpr const char* kDocumentTooLarge = "O arquivo .tarvo/commands.json é grande demais (limite de 16 MB).";
// A save made over a document that is no longer the one in the file (the
// agent or another window wrote it since the page read it).
inline constexpr const char* kDocumentChangedSinceRead =
    "O arquivo .tarvo/commands.json mudou desde que foi aberto (pelo agente ou por outra janela). Nada foi salvo; "
    "abra os templates de novo para ver a versão atual.";
// A save of another window still between its last look at the file and its
// rename when the wait for it ends (a save takes milliseconds).
inline constexpr std::chrono::seconds kSaveLockWait{10};
inline constexpr const char* kSaveBusy =
    "O arquivo .tarvo/commands.json está sendo salvo por outra janela do Tarvo; tente novamente em instantes.";
// A save that could not first move a damaged document out of its way.
inline constexpr const char* kDamagedNotKept =
    "O arquivo .tarvo/commands.json está danificado e não pôde ser guardado à parte: ";
// A FIFO, a device or a socket there (or where a link there leads).
inline const std::string kDocumentNotRegular =
    "O arquivo .tarvo/commands.json " + std::string(fs::kNotRegularFile) + ".";

// The largest document read. A document within its own limits (100
// commands of 8,000-character templates, every character written as a
// \u escape) stays well below it.
inline constexpr uint64_t kMaxDocumentBytes = 16ull * 1024 * 1024;

Result<ProjectCommandsDocument> read_in(const std::string& project_path);

// `document`: what to store (normalised first); nullopt stores the sample.
// A document there that does not read as one (of another shape included)
// is first renamed to "commands.json.damaged-<ms>" beside it. With `loaded`
// (the document as the caller read it, in its answered form) a file that
// now reads otherwise, or not at all, is left alone and the answer is
// kDocumentChangedSinceRead.
Result<ProjectCommandsDocument> save_in(const std::string& project_path, const std::optional<Json>& document,
                                        const Json* loaded = nullptr);

}  // namespace tarvo::project_commands

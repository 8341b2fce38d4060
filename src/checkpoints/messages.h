// The user-facing texts of the checkpoint commands, shared by capture,
// inspection and restore.
#pragma once

#include <string_view>

namespace tarvo::checkpoints {

inline constexpr std::string_view kDeadlineExceeded = "O checkpoint excedeu o limite de 15 segundos.";
inline constexpr std::string_view kGitCannotRun = "Não foi possível executar o git: ";
inline constexpr std::string_view kGitReadFailed = "Falha ao ler o git.";
inline constexpr std::string_view kRepositorySetupFailed = "Não foi possível preparar o repositório de checkpoints.";
inline constexpr std::string_view kProjectFolderMissing = "A pasta do projeto não existe para criar ou ler checkpoints.";
inline constexpr std::string_view kExpired = "A preparação deste envio expirou antes do checkpoint.";
inline constexpr std::string_view kBusy = "Outro checkpoint está em andamento; este turno seguirá sem uma nova captura.";
inline constexpr std::string_view kCheckpointNotFound = "Checkpoint não encontrado para este projeto.";
inline constexpr std::string_view kCannotRemove = "Não foi possível remover ";

}  // namespace tarvo::checkpoints

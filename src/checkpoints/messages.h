// The user-facing texts of the checkpoint commands, shared by capture,
// inspection and restore.
#pragma once

#include <string_view>

namespace tarvo::checkpoints {

inline constexpr std::string_view kDeadlineExceeded = "O checkpoint excedeu o limite de 15 segundos.";
// What a listing, a diff or a file read, and a restore, answer once a git
// run outlasts their limits (store.h): a restore cut there has not rolled
// back what it restored.
inline constexpr std::string_view kInspectionDeadlineExceeded =
    "A leitura dos checkpoints excedeu o limite de 2 minutos.";
inline constexpr std::string_view kRestoreDeadlineExceeded =
    "A restauração do checkpoint excedeu o limite de 10 minutos; os arquivos restaurados até aqui foram mantidos e "
    "os demais ficaram como estavam.";
inline constexpr std::string_view kGitCannotRun = "Não foi possível executar o git: ";
inline constexpr std::string_view kGitReadFailed = "Falha ao ler o git.";
inline constexpr std::string_view kRepositorySetupFailed = "Não foi possível preparar o repositório de checkpoints.";
inline constexpr std::string_view kStoresNotPrivate = "A pasta dos checkpoints não é uma pasta privada: ";
inline constexpr std::string_view kProjectFolderMissing = "A pasta do projeto não existe para criar ou ler checkpoints.";
inline constexpr std::string_view kProjectFolderReplaced =
    "A pasta do projeto foi trocada por outra desde este checkpoint; nada foi restaurado.";
inline constexpr std::string_view kExpired = "A preparação deste envio expirou antes do checkpoint.";
inline constexpr std::string_view kBusy = "Outro checkpoint está em andamento; este turno seguirá sem uma nova captura.";
inline constexpr std::string_view kStoreBusy =
    "Outra janela ou operação está usando os checkpoints deste projeto; tente novamente em instantes.";
// A list file that cannot be read is never taken for an empty one: the next
// capture would write over the records of every earlier checkpoint.
inline constexpr std::string_view kListUnreadable = "A lista de checkpoints deste projeto não pode ser lida (";
inline constexpr std::string_view kListUnreadableEnd =
    "). Nenhum checkpoint foi apagado; o próximo checkpoint guardará a lista à parte e começará uma nova.";
inline constexpr std::string_view kListSetAside = "A lista de checkpoints deste projeto não pôde ser lida (";
inline constexpr std::string_view kListSetAsideMiddle = ") e foi guardada à parte como ";
inline constexpr std::string_view kListSetAsideEnd =
    "; este turno seguirá sem uma nova captura, e o próximo checkpoint começará uma lista nova.";
inline constexpr std::string_view kLockNotAFile = "A trava dos checkpoints deste projeto (";
inline constexpr std::string_view kLockNotAFileEnd =
    ") não é um arquivo comum; remova-a para voltar a usar os checkpoints.";
inline constexpr std::string_view kCheckpointNotFound = "Checkpoint não encontrado para este projeto.";
inline constexpr std::string_view kAmbiguousPath =
    "Mais de um arquivo aparece com este nome; restaure todos os arquivos de uma vez para não trocar um pelo outro: ";
// Without the record, a file that existed outside the checkpoint would be
// taken for one added since and deleted.
inline constexpr std::string_view kLeftOutUnreadable =
    "O registro dos arquivos que ficaram fora deste checkpoint não pode ser lido; nada foi restaurado nem removido: ";
inline constexpr std::string_view kCannotRemove = "Não foi possível remover ";

// Why a restore left a path as it is (the answer's "skipped" entries).
inline constexpr std::string_view kKeptFolder =
    "Uma pasta com conteúdo ocupa agora o lugar deste arquivo; a pasta foi mantida e o arquivo não foi restaurado.";
inline constexpr std::string_view kKeptFileInFolderPlace =
    "Um arquivo ocupa agora o lugar da pasta deste arquivo; ele foi mantido e este arquivo não foi restaurado.";
inline constexpr std::string_view kKeptIgnored = "Arquivo ignorado pelas regras do checkpoint; não foi removido.";
inline constexpr std::string_view kKeptLarge = "Arquivo grande que ficou fora do checkpoint; não foi removido.";
inline constexpr std::string_view kKeptLeftOut =
    "Arquivo que já existia fora do checkpoint quando ele foi criado; não foi removido.";
inline constexpr std::string_view kKeptSpecialFile =
    "Um arquivo especial (FIFO, socket ou dispositivo) ocupa agora o lugar deste arquivo; ele foi mantido e o arquivo "
    "não foi restaurado.";
inline constexpr std::string_view kNotRestored = "Não foi possível restaurar este arquivo: ";
inline constexpr std::string_view kKeptNestedRepository = "Repositório git aninhado; não foi removido.";

}  // namespace tarvo::checkpoints

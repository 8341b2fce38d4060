#include "files/edits.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "files/kinds.h"
#include "files/paths.h"
#include "support/beneath.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/plain_path.h"
#include "support/process.h"
#include "support/test_hooks.h"
#include "support/text.h"

namespace tarvo::files {

namespace {

constexpr std::string_view kOnlyText = "Somente arquivos de texto e Markdown podem ser editados.";
constexpr std::string_view kSaveFailed = "Não foi possível salvar o arquivo: ";
constexpr std::string_view kNameTaken = "Já existe uma entrada com esse nome.";
constexpr std::string_view kSeveralLinks =
    "o arquivo tem outros nomes (links físicos), que continuariam com o texto antigo.";
constexpr std::string_view kOtherOwner =
    "o arquivo pertence a outro usuário ou grupo, e a cópia salva não poderia manter esse dono.";
constexpr std::string_view kFileNotDeleted = "Não foi possível excluir o arquivo: ";
constexpr std::string_view kFolderNotDeleted = "Não foi possível excluir a pasta: ";
constexpr std::string_view kMountInside =
    "Não foi possível excluir a pasta: dentro dela há um ponto de montagem (outro sistema de arquivos ou uma pasta "
    "montada), e a exclusão parou ali sem apagar nada dele. Desmonte-o e tente de novo.";
constexpr std::string_view kMountInsidePartWay =
    "Não foi possível excluir a pasta: dentro dela há um ponto de montagem (outro sistema de arquivos ou uma pasta "
    "montada), e a exclusão parou ali sem apagar nada dele, mas parte do restante da pasta já foi excluída. "
    "Desmonte-o e tente de novo.";
// Said of a recursive removal that failed after it had removed something:
// the folder is not as it was.
constexpr std::string_view kPartRemoved =
    "parte do conteúdo dela já foi excluída, mas o restante não pôde ser excluído: ";
// Said of a removal whose folder the disk did not confirm: the entry is
// gone and cannot be put back, yet a power cut may bring it back.
constexpr std::string_view kRemovedNotDurable =
    "a entrada já foi removida, mas o disco não confirmou a remoção e ela pode voltar após uma queda de energia: ";

std::string with_error(std::string_view prefix, int err) { return std::string(prefix) + os_error(err); }

// A removal from the folder open as `folder_fd` made durable before it is
// answered as done.
Status sync_removal(int folder_fd, std::string_view prefix) {
  if (const int err = fs::sync_folder_at(folder_fd)) {
    return fail(std::string(prefix) + std::string(kRemovedNotDurable) + os_error(err));
  }
  return {};
}

// Whether the file still holds `expected`, the text the editor's save
// replaces.
Status still_holds(int folder_fd, const std::string& name, std::string_view expected) {
  auto read = fs::read_bounded_at(folder_fd, name.c_str(), kEditLimit, fs::Links::refuse);
  if (!read) return fail(std::string(kSaveFailed) + read.error().text());
  if (read->truncated || read->bytes != expected) return fail(kChangedOnDisk);
  return {};
}

// Whether `name` is still the file `seen` describes and, with `expected`,
// still holds that text: asked again right before the new text is renamed
// over it, as the agent may write the file at any moment. The rename is the
// only window left.
Status still_the_file(int folder_fd, const std::string& name, const struct stat& seen,
                      std::optional<std::string_view> expected) {
  struct stat now;
  if (::fstatat(folder_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != seen.st_dev ||
      now.st_ino != seen.st_ino) {
    return fail(kChangedOnDisk);
  }
  if (expected) return still_holds(folder_fd, name, *expected);
  return {};
}

}  // namespace

Status write_project_file(std::string_view root_text, std::string_view relative, std::string_view text,
                          std::optional<std::string_view> expected) {
  if (text.size() > kEditLimit) return fail("O arquivo excede o limite de 4 MB para edição.");
  const auto root = TRY(root_dir(root_text));
  const auto target = TRY(safe_target(root, relative));
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return fail(with_error(kSaveFailed, errno));
  if (!S_ISREG(st.st_mode) || !is_text_kind(file_kind(target))) return fail(kOnlyText);

  // Looked at again through the folder opened beneath the root, without
  // following a link: a link, FIFO or folder swapped in since the test
  // above is refused, not followed.
  const auto folder = TRY(open_parent(root, target));
  const std::string name = target.filename().native();
  if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(with_error(kSaveFailed, errno));
  if (S_ISLNK(st.st_mode)) return fail(kTargetOutside);
  if (!S_ISREG(st.st_mode)) return fail(kOnlyText);
  // The new text replaces the file in one rename, so the other names of a
  // file with several would keep the old text: such a file is not saved.
  if (st.st_nlink > 1) return fail(std::string(kSaveFailed) + std::string(kSeveralLinks));
  // The agent edits the files the editor holds: a text it wrote after the
  // editor last looked (while the editor asked whether to replace the one
  // before, say) is not overwritten unseen.
  if (expected) TRYV(still_holds(folder.get(), name, *expected));

  // A new file with the old one's permission bits and owner renamed over
  // it: a kill, a full disk or an I/O error at any point leaves the old
  // text or the new one, whole. The temporaries that killed saves of the
  // file left would show in the project (and its git status): this save
  // removes them.
  fs::AtomicAtOptions options{.mode = static_cast<mode_t>(st.st_mode & 07777),
                              .owner = std::pair{st.st_uid, st.st_gid},
                              .remove_leftovers = true};
  Status unchanged;
  options.before_replace = [&] {
    test_hooks::race_point(test_hooks::Race::file_save);
    unchanged = still_the_file(folder.get(), name, st, expected);
    return unchanged ? 0 : ESTALE;
  };
  auto written = fs::write_atomic_at(folder.get(), name, text, options);
  TRYV(unchanged);
  if (!written && written.error().step == fs::WriteStep::prepare && written.error().err == EPERM) {
    return fail(std::string(kSaveFailed) + std::string(kOtherOwner));
  }
  TRYV_CONTEXT(fs::as_status(written), kSaveFailed);
  return {};
}

Status rename_project_entry(std::string_view root_text, std::string_view relative, std::string_view new_name) {
  const auto root = TRY(root_dir(root_text));
  const auto target = TRY(safe_entry(root, relative));
  if (target == root) return fail("A pasta raiz do projeto não pode ser renomeada aqui.");

  const std::string name = text::trim(new_name);
  if (const auto plain = plain_name(name, NameRule::typed_entry); !plain) {
    return fail(plain.error() == PathFault::separator ? "O novo nome precisa ser apenas o nome da entrada, sem pastas."
                                                      : "Informe um nome de arquivo ou pasta válido.");
  }

  if (!target.has_parent_path() || target.parent_path() == target) {
    return fail("Não foi possível localizar a pasta da entrada.");
  }
  auto parent = fs::canonicalize(target.parent_path());
  if (!parent) return fail("A pasta pai não existe mais.");
  if (!is_within(root, *parent)) return fail("A entrada está fora do projeto.");

  // Both names are used in the folder opened beneath the root, so a folder
  // on the way swapped for a link cannot move the rename outside.
  const auto folder = TRY(open_parent(root, *parent / target.filename()));
  struct stat st;
  if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return fail(kNameTaken);
  auto moved = fs::rename_durable_at(folder.get(), target.filename().c_str(), folder.get(), name.c_str(),
                                     {.replace = false});
  if (!moved && moved.error().err == EEXIST && !moved.error().in_place) return fail(kNameTaken);
  TRYV_CONTEXT(fs::as_status(moved), "Não foi possível renomear a entrada: ");
  return {};
}

Status delete_project_entry(std::string_view root_text, std::string_view relative, bool recursive) {
  const auto root = TRY(root_dir(root_text));
  const auto target = TRY(safe_entry(root, relative));
  if (target == root) return fail("A pasta raiz do projeto não pode ser excluída.");

  // Removed through the folder opened beneath the root: a folder on the way
  // swapped for a link cannot lead the removal outside.
  const auto folder = TRY(open_parent(root, target));
  const std::string name_text = target.filename().native();
  const char* name = name_text.c_str();
  struct stat st;
  if (::fstatat(folder.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(with_error("Não foi possível excluir a entrada: ", errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(folder.get(), name, 0) != 0) return fail(with_error(kFileNotDeleted, errno));
    return sync_removal(folder.get(), kFileNotDeleted);
  }
  if (recursive) {
    // Links inside are removed as links; what they point to is untouched.
    // A mount inside (another file system, or a folder from anywhere
    // mounted again) shows what is not the project's: it is never entered.
    const auto root_folder = TRY(open_beneath(root, root));
    const auto project_place = fs::mount_place(root_folder.get(), "");
    if (!project_place) return fail(with_error(kFolderNotDeleted, project_place.error()));
    bool removed_some = false;
    if (const int err = fs::remove_tree_at(folder.get(), name, &*project_place, &removed_some)) {
      if (err == EXDEV) return fail(removed_some ? kMountInsidePartWay : kMountInside);
      return fail(with_error(std::string(kFolderNotDeleted) + (removed_some ? std::string(kPartRemoved) : ""), err));
    }
    return sync_removal(folder.get(), kFolderNotDeleted);
  }
  if (::unlinkat(folder.get(), name, AT_REMOVEDIR) != 0) {
    return fail(with_error("A pasta não está vazia ou não pode ser excluída: ", errno));
  }
  return sync_removal(folder.get(), kFolderNotDeleted);
}

}  // namespace tarvo::files

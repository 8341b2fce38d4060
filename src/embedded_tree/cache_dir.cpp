#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "embedded_tree/embedded_tree.h"
#include "support/fs.h"
#include "support/os_error.h"

namespace tarvo::embedded_tree {

namespace {

std::string with_label(std::string_view before, std::string_view label, std::string_view after) {
  return std::string(before) + std::string(label) + std::string(after);
}

std::string unsafe_text(std::string_view label) {
  return with_label("a pasta de cache de ", label, " não é uma pasta local segura");
}

// The cache lives in a shared temporary folder: only a real folder that we
// own and that nobody else may write into is trusted.
bool is_private_folder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

Status ensure_plain_cache_directory(const stdfs::path& path, std::string_view label) {
  // A second look after losing a creation race to another publisher.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
      if (!is_private_folder(st)) return fail(unsafe_text(label));
      return {};
    }
    if (errno != ENOENT) {
      return fail(with_label("não foi possível inspecionar o cache local de ", label, ": " + os_error(errno)));
    }
    if (mkdir(path.c_str(), 0700) != 0) {
      if (errno == EEXIST && attempt == 0) continue;
      return fail(with_label("não foi possível preparar o cache local de ", label, ": " + os_error(errno)));
    }
    if (lstat(path.c_str(), &st) != 0) {
      return fail(with_label("não foi possível validar o cache local de ", label, ": " + os_error(errno)));
    }
    if (!is_private_folder(st)) return fail(with_label("o cache local de ", label, " não é uma pasta segura"));
    return {};
  }
  return fail(unsafe_text(label));
}

Result<stdfs::path> tarvo_cache_root() {
  auto root = fs::system_temp_dir() / "Tarvo";
  TRYV(ensure_plain_cache_directory(root, "Tarvo"));
  return root;
}

}  // namespace tarvo::embedded_tree

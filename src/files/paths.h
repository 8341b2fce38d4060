// The project path rules shared by every command that acts inside the open
// project folder (file tree, preview, edits, openers, git context).
//
// The front end sends the project folder as a `root` text and, for things
// inside it, a '/'-separated `relativePath` text. root_dir turns the first
// into the canonical root; safe_target turns the second into a canonical
// path that lies inside it after every symbolic link is resolved:
//
//   const auto root = TRY(root_dir(root_text));
//   const auto target = TRY(safe_target(root, relative_text));
//   std::string shown = project_relative_path(root, target);   // "src/app"
//
// Callers pass root_dir's result unchanged to the other operations; they
// compare against it and do not canonicalise it again. Nothing here writes,
// locks or keeps state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/fd.h"
#include "support/result.h"

namespace tarvo::files {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kNoProjectSelected = "Nenhuma pasta de projeto foi selecionada.";
inline constexpr std::string_view kProjectUnreachable = "A pasta do projeto não existe ou não pode ser acessada.";
inline constexpr std::string_view kProjectNotFolder = "O caminho do projeto não é uma pasta.";
inline constexpr std::string_view kTargetAbsolute = "O arquivo precisa estar dentro do projeto.";
inline constexpr std::string_view kTargetMissing = "O arquivo ou pasta não existe mais.";
inline constexpr std::string_view kTargetOutside = "O caminho solicitado está fora do projeto.";

// The trimmed root text canonicalised (absolute, links resolved), known to be
// an existing folder. A relative text resolves against the working folder.
Result<stdfs::path> root_dir(std::string_view root);

// The canonical path of the trimmed relative text below `root`: the root
// itself for an empty text; every "." / ".." and link resolved, the last
// component included. Existence is tested before containment, so climbing
// out to something missing reads kTargetMissing and to something present
// kTargetOutside.
Result<stdfs::path> safe_target(const stdfs::path& root, std::string_view relative);

// The path of the entry a relative text names, its last component left
// unresolved: a symbolic link there is the link itself, not what it points
// to. The entry must exist (a dangling link does). Texts ending in "." or
// "..", and texts whose folder lies outside `root`, resolve like safe_target.
// Same error texts, same order.
Result<stdfs::path> safe_entry(const stdfs::path& root, std::string_view relative);

// The folder that holds `entry` (a path safe_target or safe_entry gave, not
// the root), opened from the root one name at a time without following any
// link. The checks above look at names; acting through this descriptor
// means a link swapped in after them cannot lead the act outside the
// project: the walk fails with kTargetOutside instead.
Result<Fd> open_parent(const stdfs::path& root, const stdfs::path& entry);
// The folder `folder` itself (the root or a path below it), opened the same way.
Result<Fd> open_beneath(const stdfs::path& root, const stdfs::path& folder);

// The canonical form of `path`, or `path` unchanged when it cannot be
// canonicalised. For comparing paths that may or may not exist.
stdfs::path canonical_or_resolved(const stdfs::path& path);

// True when `path` is `root` or lies below it, compared component by
// component (/work/app-old is not inside /work/app).
bool is_within(const stdfs::path& root, const stdfs::path& path);

// `path` below `root` as the '/'-joined text the front end shows (empty for
// the root itself); a path outside `root` as its whole text. Bytes that are
// not UTF-8 become U+FFFD. A '\' stays as it is: on Linux it is part of a
// name, and rewriting it to '/' would name another file.
std::string project_relative_path(const stdfs::path& root, const stdfs::path& path);

}  // namespace tarvo::files

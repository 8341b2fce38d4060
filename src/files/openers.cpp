/*
 * Resolves a path inside the project and starts the desktop opener on it. Both entry points go
 * through root_dir and safe_target before start_opener, so the opener receives a canonical path.
 * Opening a file adds a check of its extension; showing a location needs none, because a file is
 * replaced by its parent folder.
 */
#include "files/openers.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "files/kinds.h"
#include "files/paths.h"
#include "background/start_detached.h"
#include "support/fs.h"

namespace tarvo::files {

namespace {

// Opening any of these would run it. Desktop launchers and AppImages run
// what they hold just as well, so they are refused with the rest.
constexpr std::string_view kRefusedExtensions[] = {
    "js",  "sh",  "py",  "exe", "msi", "com",     "scr",       "bat",     "cmd",      "ps1",
    "vbs", "lnk", "url", "reg", "hta", "pyw",     "jar",       "wsf",     "wsh",      "jse",
    "vbe", "cpl", "pif", "msc", "zsh", "command", "appref-ms", "desktop", "appimage",
};

// Success means only that the opener was started; what it does with the path afterwards is not
// reported here.
Status start_opener(const stdfs::path& path, std::string_view failure_prefix) {
  process::SpawnOptions opener;
  opener.argv = {"xdg-open", path.string()};
  opener.stdin_mode = process::Stdio::inherit;
  opener.stdout_mode = process::Stdio::inherit;
  opener.stderr_mode = process::Stdio::inherit;
  auto started = background::start_detached(opener);
  if (!started) return fail(std::string(failure_prefix) + started.error());
  return {};
}

}  // namespace

bool is_refused_opener_extension(std::string_view extension) {
  return std::find(std::begin(kRefusedExtensions), std::end(kRefusedExtensions), extension) !=
         std::end(kRefusedExtensions);
}

Status open_project_file(std::string_view root_text, std::string_view relative) {
  const auto root = TRY(root_dir(root_text));
  const auto target = TRY(safe_target(root, relative));
  if (!fs::is_file(target, fs::Links::follow)) return fail("Escolha um arquivo.");
  // Taken from the resolved target, not from the requested text: a link "report.pdf" that leads to
  // "run.sh" is judged as "sh" and refused. A file without an extension passes this check.
  const auto ext = lower_extension(target.filename().native());
  if (ext && is_refused_opener_extension(*ext)) {
    return fail("Este arquivo pode executar código. Use o editor ou mostre-o no Explorer.");
  }
  return start_opener(target, "Não foi possível abrir o aplicativo associado: ");
}

Status open_project_location(std::string_view root_text, std::optional<std::string_view> relative) {
  const auto root = TRY(root_dir(root_text));
  // A missing relative path becomes empty text, for which safe_target returns the root.
  const auto target = TRY(safe_target(root, relative.value_or("")));
  const stdfs::path folder = fs::is_file(target, fs::Links::follow) ? target.parent_path() : target;
  return start_opener(folder, "Não foi possível abrir o gerenciador de arquivos: ");
}

}  // namespace tarvo::files

/*
 * Answers the page's path calls: path_function picks a branch by name, checks the JSON arguments
 * and returns JSON or a failure text. Folder lookups go from directory_number through
 * base_directory to the environment, user-dirs.dirs or the folders from dirs. The other functions
 * work on the path text alone, except resolve, which also needs the current directory. TRY hands a
 * failed step's error back to the caller, so later steps can rely on its value. No state is kept
 * here between calls.
 */
#include "shell/policy/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/dirs.h"
#include "support/env.h"
#include "support/fs.h"

namespace tarvo::shell::policy {

namespace {

namespace stdfs = std::filesystem;

// user-dirs.dirs names a dozen folders; a file past this is not read.
constexpr uint64_t kLargestUserDirs = 1u << 20;

std::string env_or(const char* name, const std::string& fallback) {
  auto folder = env::absolute_path(name);
  return folder ? folder->string() : fallback;
}

Result<std::string> home() {
  auto dir = TRY(dirs::home_dir());
  return dir.string();
}

// XDG user folders (Desktop, Documents, …) from user-dirs.dirs; unset ones
// are unknown.
Result<std::string> user_dir(const char* key) {
  auto h = TRY(home());
  auto config = env_or("XDG_CONFIG_HOME", h + "/.config");
  // A file that cannot be read counts as one without the key: both end in "unknown path" below.
  auto text = fs::read_capped(stdfs::path(config) / "user-dirs.dirs", kLargestUserDirs);
  if (text) {
    std::string prefix = std::string(key) + "=\"";
    size_t at = 0;
    while (at < text->size()) {
      size_t end = text->find('\n', at);
      // The last line may lack a newline; end is then the text's size, and at = end + 1 stops the
      // loop.
      if (end == std::string::npos) end = text->size();
      std::string_view line(text->data() + at, end - at);
      // The key must open the line, so commented or indented entries do not match, and the first
      // match wins.
      if (line.starts_with(prefix) && line.ends_with('"')) {
        // For XDG_MUSIC_DIR="$HOME/Music" the prefix takes 15 of 27 characters and the closing
        // quote one, leaving the 11 of $HOME/Music; with /home/u as home the answer is
        // /home/u/Music.
        std::string value(line.substr(prefix.size(), line.size() - prefix.size() - 1));
        if (value.starts_with("$HOME")) value = h + value.substr(5);
        return value;
      }
      at = end + 1;
    }
  }
  return fail("unknown path");
}

// Drops the error and answers an empty string, which path_function refuses as "unknown path" when
// it arrives as the base.
std::string from_fs(const Result<stdfs::path>& p) { return p ? p->string() : std::string(); }

Result<std::string> executable_dir() {
  std::error_code ec;
  auto exe = stdfs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("unknown path");
  return exe.parent_path().string();
}

// Works on the text only: the path need not exist and symbolic links are not followed.
// "/a/./b/../c/" becomes "/a/c/" and then "/a/c"; the root keeps its slash, and empty text gives
// ".".
std::string normalize(std::string_view text) {
  if (text.empty()) return ".";
  // Leading slashes name the root however many there are; the standard
  // library keeps them as written, so "///" would normalise to "//".
  while (text.starts_with("//")) text.remove_prefix(1);
  auto normal = stdfs::path(std::string(text)).lexically_normal().string();
  if (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  return normal.empty() ? "." : normal;
}

Result<std::string> text_arg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) {
    return fail(std::string("missing required key ") + key);
  }
  return args[key].get<std::string>();
}

// One element that is not a string fails the whole list; an empty list is accepted, and join_all
// makes it ".".
Result<std::vector<std::string>> list_arg(const Json& args) {
  if (!args.is_object() || !args.contains("paths") || !args["paths"].is_array()) {
    return fail("missing required key paths");
  }
  std::vector<std::string> out;
  for (const auto& p : args["paths"]) {
    if (!p.is_string()) return fail("invalid type for key paths");
    out.push_back(p.get<std::string>());
  }
  return out;
}

// The page's folder number as sent, never narrowed first: 2^32 + 21 is not
// 21 (home), it is no folder at all.
Result<int> directory_number(const Json& value) {
  constexpr auto kLast = static_cast<uint64_t>(BaseFolder::templates);
  // Unsigned values are compared as unsigned, because one beyond the int64_t range would change if
  // read as signed. Negative numbers take the signed side and fail the lower bound. The cast to
  // int below loses nothing once this check has passed.
  const bool known = value.is_number_unsigned() ? value.get<uint64_t>() >= 1 && value.get<uint64_t>() <= kLast
                                                : value.get<int64_t>() >= 1 && value.get<int64_t>() <= int64_t{kLast};
  if (!known) return fail("unknown path");
  return static_cast<int>(value.get<int64_t>());
}

std::string join_all(const std::vector<std::string>& parts) {
  stdfs::path joined;
  for (const auto& p : parts) {
    // An absolute part replaces everything joined before it, so "/a", "b", "/c" gives "/c".
    if (!p.empty()) joined /= p;
  }
  return normalize(joined.string());
}

}  // namespace

Result<std::string> base_directory(int number) {
  // Looked up before the switch, so a missing home folder fails every number, even those that do
  // not use it.
  auto h = TRY(home());
  // BaseFolder has int as its fixed underlying type, so casting any int is defined; a number
  // without a case falls through to the failure at the end.
  switch (static_cast<BaseFolder>(number)) {
    case BaseFolder::audio: return user_dir("XDG_MUSIC_DIR");
    case BaseFolder::cache: return env_or("XDG_CACHE_HOME", h + "/.cache");
    case BaseFolder::config: return env_or("XDG_CONFIG_HOME", h + "/.config");
    case BaseFolder::data:
    case BaseFolder::local_data: return env_or("XDG_DATA_HOME", h + "/.local/share");
    case BaseFolder::document: return user_dir("XDG_DOCUMENTS_DIR");
    case BaseFolder::download: return user_dir("XDG_DOWNLOAD_DIR");
    case BaseFolder::picture: return user_dir("XDG_PICTURES_DIR");
    case BaseFolder::public_share: return user_dir("XDG_PUBLICSHARE_DIR");
    case BaseFolder::video: return user_dir("XDG_VIDEOS_DIR");
    case BaseFolder::resource: return executable_dir();
    case BaseFolder::temp: return fs::system_temp_dir().string();
    case BaseFolder::app_config: return from_fs(dirs::app_config_dir());
    case BaseFolder::app_data: return from_fs(dirs::app_data_dir());
    case BaseFolder::app_local_data: return from_fs(dirs::app_local_data_dir());
    case BaseFolder::app_cache: return from_fs(dirs::app_cache_dir());
    case BaseFolder::app_log: return from_fs(dirs::app_local_data_dir()) + "/logs";
    case BaseFolder::desktop: return user_dir("XDG_DESKTOP_DIR");
    case BaseFolder::executable: return env_or("XDG_BIN_HOME", h + "/.local/bin");
    case BaseFolder::font: return env_or("XDG_DATA_HOME", h + "/.local/share") + "/fonts";
    case BaseFolder::home: return h;
    case BaseFolder::runtime: {
      if (auto runtime = env::absolute_path("XDG_RUNTIME_DIR")) return runtime->string();
      return fail("unknown path");
    }
    case BaseFolder::templates: return user_dir("XDG_TEMPLATES_DIR");
  }
  return fail("unknown path");
}

Result<Json> path_function(std::string_view function, const Json& args) {
  if (function == "resolve_directory") {
    if (!args.is_object() || !args.contains("directory") || !args["directory"].is_number_integer()) {
      return fail("missing required key directory");
    }
    auto base = TRY(base_directory(TRY(directory_number(args["directory"]))));
    if (base.empty()) return fail("unknown path");
    if (args.contains("path") && args["path"].is_string() && !args["path"].get<std::string>().empty()) {
      return Json(normalize((stdfs::path(base) / args["path"].get<std::string>()).string()));
    }
    return Json(base);
  }
  if (function == "resolve") {
    auto parts = TRY(list_arg(args));
    std::error_code ec;
    // The current directory goes first, so relative parts build on it and an absolute part
    // discards it. If it cannot be read, the string is empty and join_all skips it.
    parts.insert(parts.begin(), stdfs::current_path(ec).string());
    return Json(join_all(parts));
  }
  if (function == "normalize") return Json(normalize(TRY(text_arg(args, "path"))));
  if (function == "join") return Json(join_all(TRY(list_arg(args))));
  if (function == "dirname") {
    auto path = stdfs::path(TRY(text_arg(args, "path")));
    // "a" has no parent part, and the parent of "/" is "/" itself; both fail instead of answering
    // the path again.
    if (!path.has_parent_path() || path == path.parent_path()) return fail("Couldn't get the parent directory");
    return Json(path.parent_path().string());
  }
  if (function == "extname") {
    auto name = stdfs::path(TRY(text_arg(args, "path"))).filename();
    auto ext = name.extension().string();
    // "a.tar.gz" gives "gz". A name such as ".profile" has no extension and "a." has only the dot,
    // so both are below two characters and fail.
    if (ext.size() < 2) return fail("Couldn't get the extension of the file");
    return Json(ext.substr(1));
  }
  if (function == "basename") {
    auto name = stdfs::path(TRY(text_arg(args, "path"))).filename().string();
    if (name.empty()) return fail("Couldn't get the basename");
    if (args.contains("ext") && args["ext"].is_string()) {
      auto ext = args["ext"].get<std::string>();
      // The suffix is cut as plain text: "a.txt" loses ".txt" to become "a", but with "txt" it
      // becomes "a.". A name equal to the suffix stays whole, so the answer is never empty.
      if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
    }
    return Json(name);
  }
  if (function == "is_absolute") return Json(stdfs::path(TRY(text_arg(args, "path"))).is_absolute());
  return fail("unknown path function " + std::string(function));
}

}  // namespace tarvo::shell::policy

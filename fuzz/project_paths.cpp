// The project panel's path rules on arbitrary relative texts, in a small
// project whose links lead out of it (to the file system root, to a sibling
// whose name begins like the project's, to the parent), back into it, in a
// loop and nowhere.
//
// safe_target answers exactly what realpath(3) makes of the text below the
// root, when that lies inside the root component by component; otherwise
// one of the fixed refusals, chosen as documented. safe_entry names an
// entry that exists (lstat), whose folder lies inside the root, or gives
// safe_target's answer. project_relative_path of an answer joined to the
// root names it again. Also the extension rule of file names against an
// oracle.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "files/kinds.h"
#include "files/paths.h"
#include "fuzz_support.h"
#include "support/text.h"

namespace {

namespace stdfs = std::filesystem;
namespace files = tarvo::files;
using tarvo::fuzz::shown;

struct Project {
  stdfs::path root;
};

const Project& project() {
  static const Project p = [] {
    const stdfs::path base = tarvo::fuzz::scratch_dir() / "files";
    const stdfs::path root = base / "proj";
    stdfs::create_directories(root / "a" / "b");
    stdfs::create_directories(base / "proj-old");
    stdfs::create_directories(base / "outside");
    for (const auto& file : {root / "a" / "b" / "file.txt", root / "notes.md", base / "outside" / "secret",
                             base / "proj-old" / "x"}) {
      std::FILE* f = std::fopen(file.c_str(), "w");
      if (f) std::fclose(f);
    }
    stdfs::create_symlink("../../outside", root / "a" / "out");
    stdfs::create_symlink("../../proj-old", root / "a" / "old");
    stdfs::create_symlink("..", root / "up");
    stdfs::create_symlink(".", root / "self");
    stdfs::create_symlink("/", root / "abs");
    stdfs::create_symlink("nowhere", root / "dangling");
    stdfs::create_symlink("loop", root / "loop");
    stdfs::create_symlink("b/file.txt", root / "a" / "in");
    stdfs::create_symlink("../proj/a", base / "outside" / "back");
    auto canonical = files::root_dir(root.string());
    if (!canonical) {
      std::cerr << "no project folder: " << canonical.error() << std::endl;
      std::abort();
    }
    return Project{*canonical};
  }();
  return p;
}

bool inside(const stdfs::path& root, const std::string& path) {
  const std::string& r = root.native();
  return path == r || (path.size() > r.size() && path.starts_with(r) && path[r.size()] == '/');
}

std::optional<std::string> real_path(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

bool fixed_refusal(const std::string& e) {
  return e == files::kTargetAbsolute || e == files::kTargetMissing || e == files::kTargetOutside;
}

void check_target(const stdfs::path& root, std::string_view relative) {
  const std::string trimmed = tarvo::text::trim(relative);
  const auto target = files::safe_target(root, relative);
  std::string expected_error;
  std::optional<std::string> expected;
  if (trimmed.empty()) {
    expected = root.native();
  } else if (trimmed.front() == '/') {
    expected_error = files::kTargetAbsolute;
  } else if (trimmed.find('\0') != std::string::npos) {
    expected_error = files::kTargetMissing;
  } else if (auto real = real_path(root.native() + "/" + trimmed)) {
    if (inside(root, *real)) {
      expected = *real;
    } else {
      expected_error = files::kTargetOutside;
    }
  } else {
    expected_error = files::kTargetMissing;
  }
  if (expected) {
    FUZZ_CHECK(target && target->native() == *expected,
               shown(relative) << " gave " << (target ? shown(target->native()) : shown(target.error()))
                               << ", realpath " << shown(*expected));
    const std::string shown_path = files::project_relative_path(root, *target);
    if (tarvo::text::is_valid_utf8(shown_path)) {
      const auto again = real_path(root.native() + "/" + shown_path);
      FUZZ_CHECK(again && *again == *expected, "relative text " << shown(shown_path) << " of " << shown(*expected));
    }
  } else {
    FUZZ_CHECK(!target && target.error() == expected_error,
               shown(relative) << " gave " << (target ? shown(target->native()) : shown(target.error()))
                               << ", expected " << shown(expected_error));
  }
}

void check_entry(const stdfs::path& root, std::string_view relative) {
  const auto entry = files::safe_entry(root, relative);
  if (!entry) {
    FUZZ_CHECK(fixed_refusal(entry.error()), "refusal " << shown(entry.error()));
    return;
  }
  struct stat st;
  FUZZ_CHECK(::lstat(entry->c_str(), &st) == 0, shown(relative) << " named the missing " << *entry);
  if (entry->native() == root.native()) return;
  const auto folder = real_path(entry->parent_path().native());
  FUZZ_CHECK(folder && inside(root, *folder), shown(relative) << " named " << *entry << " outside the project");
}

void check_extension(std::string_view name) {
  const auto ext = files::lower_extension(name);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    FUZZ_CHECK(!ext, shown(name) << " has extension " << shown(*ext));
    return;
  }
  const std::string after = tarvo::fuzz::icu_lossy_utf8(name.substr(dot + 1));
  FUZZ_CHECK(ext && *ext == tarvo::text::to_lower(after), shown(name) << " extension " << (ext ? shown(*ext) : "none"));
  const std::string_view kind = files::file_kind(std::string(name));
  FUZZ_CHECK(kind == "markdown" || kind == "pdf" || kind == "image" || kind == "archive" || kind == "text" ||
                 kind == "unknown",
             "kind " << shown(kind));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const stdfs::path& root = project().root;
  check_target(root, text);
  check_entry(root, text);
  check_extension(text);
  return 0;
}

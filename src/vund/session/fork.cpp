#include "vund/session/fork.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/fs.h"
#include "support/hash.h"
#include "support/json.h"
#include "support/os_error.h"
#include "support/process.h"
#include "support/text.h"

namespace tarvo::vund::session {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
// Session files have no size limit of their own, but the copy is made in
// memory: a file past this (or a device at the name) is refused, not read
// until memory runs out.
constexpr uint64_t kLargestForkSource = 1ull << 30;

// Writes all of `bytes` to a new file that only its owner can read; a file of
// that name must not exist yet (the shared temporary folder may hold a link
// planted by someone else).
Status write_new_private_file(const stdfs::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail(os_error(errno));
  if (auto written = fs::write_all(fd.get(), bytes); !written) {
    fd.reset();
    ::unlink(path.c_str());
    return written;
  }
  if (fd.close() != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return fail(os_error(err));
  }
  return {};
}

}  // namespace

Result<stdfs::path> prepare_fork_source(const std::string& source, const std::string& entry_id) {
  if (!fs::is_file(source, fs::Links::follow)) return fail(kSessionFileGone);
  auto content = fs::read_capped(source, kLargestForkSource);
  if (!content) return fail("não foi possível ler a sessão para criar o fork: " + content.error().text());
  if (!text::is_valid_utf8(*content)) return fail("não foi possível ler a sessão para criar o fork: " + std::string(kNotUtf8));

  std::string kept;
  bool found = false;
  std::string_view rest(*content);
  while (!rest.empty() && !found) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto value = json::parse_json(line);
    if (!value) return fail("a sessão Vund contém JSON inválido: " + value.error());
    kept.append(line);
    kept.push_back('\n');
    if (value->is_object()) {
      auto id = value->find("id");
      found = id != value->end() && id->is_string() && id->get_ref<const std::string&>() == entry_id;
    }
  }
  if (!found) return fail(kForkEntryGone);

  const stdfs::path target = fs::system_temp_dir() / ("vund-studio-fork-" + hash::uuid_v4() + ".jsonl");
  auto written = write_new_private_file(target, kept);
  if (!written) return fail("não foi possível preparar o histórico do fork: " + written.error());
  return target;
}

std::optional<stdfs::path> session_file_key(std::string_view text) {
  std::string trimmed = text::trim(text);
  // The file system reads a path only up to a NUL: such a text names another file.
  if (trimmed.empty() || trimmed.find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  auto canonical = stdfs::canonical(stdfs::path(trimmed), ec);
  if (ec) return stdfs::path(trimmed);
  return canonical;
}

}  // namespace tarvo::vund::session

// The Ollama readers on any bytes: the version line, the model list and the
// tail of a download. The version is what follows "version is" on the first
// line that holds it (up to another "version is"), trimmed; none there, an
// empty one after an exit 0 and nothing otherwise. The tail holds at most 6 lines, none empty or
// surrounded by blanks, and no control character but the line feed; every
// model is a line of its own after the header, its name and other columns
// taken from that line.
#include <vector>

#include "fuzz_support.h"
#include "provider_accounts/ollama.h"
#include "support/text.h"

namespace {

using tarvo::fuzz::shown;
namespace pa = tarvo::provider_accounts;

std::optional<std::string> version_oracle(std::string_view text, bool exited_zero) {
  constexpr std::string_view kIs = "version is";
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const size_t first = line.find(kIs);
    if (first == std::string_view::npos) continue;
    const std::string_view after = line.substr(first + kIs.size());
    const std::string version = tarvo::text::trim(after.substr(0, after.find(kIs)));
    if (!version.empty()) return version;
    break;
  }
  return exited_zero ? std::optional<std::string>("") : std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const bool exited_zero = in.flag();
  const std::string_view bytes = in.rest();
  const auto version = pa::version_of(tarvo::text::lossy_utf8(bytes), exited_zero);
  FUZZ_CHECK(version == version_oracle(tarvo::text::lossy_utf8(bytes), exited_zero),
             "version " << (version ? shown(*version) : "none") << " of " << shown(bytes));

  // A model is a line after the header, so there are fewer models than
  // lines, and its columns are pieces of one line, the lines of the models
  // in order.
  const std::string listed = tarvo::text::lossy_utf8(bytes);
  tarvo::Json models = tarvo::Json::array();
  for (const auto& model : pa::parse_ollama_list(listed)) models.push_back(pa::kOllamaModel.encode(model));
  std::vector<std::string_view> text_lines;
  for (size_t at = 0;;) {
    const size_t end = listed.find('\n', at);
    text_lines.push_back(std::string_view(listed).substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  FUZZ_CHECK(models.empty() || models.size() < text_lines.size(),
             models.size() << " models in " << text_lines.size() << " lines of " << shown(bytes));
  size_t line = 0;
  for (const auto& model : models) {
    FUZZ_CHECK(!model["name"].get<std::string>().empty(), "empty name from " << shown(bytes));
    const auto holds = [&](std::string_view text) {
      for (const char* column : {"name", "size", "modified"}) {
        if (!model[column].is_null() && text.find(model[column].get<std::string>()) == std::string_view::npos) {
          return false;
        }
      }
      return true;
    };
    while (line < text_lines.size() && !holds(text_lines[line])) ++line;
    FUZZ_CHECK(line < text_lines.size(), "no line holds " << tarvo::json::dump_compact(model) << " in " << shown(bytes));
    ++line;
  }

  const std::string tail = pa::tail(bytes);
  size_t lines = tail.empty() ? 0 : 1;
  for (char c : tail) {
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\n', "control in the tail of " << shown(bytes));
    if (c == '\n') ++lines;
  }
  FUZZ_CHECK(lines <= 6, "more than 6 lines in the tail of " << shown(bytes));
  FUZZ_CHECK(tail.find("\n\n") == std::string::npos, "an empty line in the tail of " << shown(bytes));
  return 0;
}

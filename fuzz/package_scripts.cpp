// The offered checks of a package.json on any bytes: names of 1 to 80
// letters, digits, "-", ":" or "_", never build nor pre/post hooks, in
// strictly ascending byte order; each command's lines start with the hook
// or script key and every script text fits 4,096 bytes. And the whole list
// equals a plain walk of `scripts`: every script of a text of 1 to 4,096
// bytes with such a name, none of its hooks longer, offered with exactly its
// pre, main and post lines.
#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "quality/config.h"
#include "support/json.h"

namespace {

using tarvo::fuzz::shown;
namespace q = tarvo::quality;

bool name_ok(const std::string& name) {
  if (name.empty() || name.size() > 80 || name == "build" || name.starts_with("pre") || name.starts_with("post")) {
    return false;
  }
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The checks a plain walk of the document's `scripts` offers.
std::vector<q::QualityCheck> walked(const tarvo::Json& doc) {
  std::vector<q::QualityCheck> out;
  if (!doc.is_object() || !doc.contains("scripts") || !doc["scripts"].is_object()) return out;
  const tarvo::Json& scripts = doc["scripts"];
  for (const auto& [name, value] : scripts.items()) {
    if (!name_ok(name) || !value.is_string() || value.get_ref<const std::string&>().empty()) continue;
    std::string command;
    bool whole = true;
    for (const std::string& key : {"pre" + name, name, "post" + name}) {
      if (!scripts.contains(key) || !scripts[key].is_string()) continue;
      const std::string& text = scripts[key].get_ref<const std::string&>();
      whole = whole && text.size() <= 4096;
      command += (command.empty() ? "" : "\n") + key + ": " + text;
    }
    if (whole) out.push_back({name, command});
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto offered = q::available_in(bytes);
  if (!offered) {
    FUZZ_CHECK(offered.error().starts_with("package.json inválido: "), "error " << shown(offered.error()));
    return 0;
  }
  for (size_t i = 0; i < offered->size(); ++i) {
    const auto& check = (*offered)[i];
    FUZZ_CHECK(name_ok(check.name), "offered " << shown(check.name) << " from " << shown(bytes));
    if (i > 0) FUZZ_CHECK((*offered)[i - 1].name < check.name, "out of order from " << shown(bytes));
    const std::string main_line = check.name + ": ";
    const bool has_main = check.command.starts_with(main_line) || check.command.find("\n" + main_line) != std::string::npos;
    FUZZ_CHECK(has_main, "no line of its own in " << shown(check.command));
    FUZZ_CHECK(check.command.starts_with("pre" + check.name + ": ") || check.command.starts_with(main_line),
               "the first line of " << shown(check.command));
    FUZZ_CHECK(check.command.size() <= 3 * (4096 + 90), "an over-long command from " << shown(bytes));
  }
  const auto want = walked(*tarvo::json::parse_json(bytes));
  FUZZ_CHECK(offered->size() == want.size(), offered->size()
                                                 << " checks, a plain walk " << want.size() << " of " << shown(bytes));
  for (size_t i = 0; i < want.size(); ++i) {
    FUZZ_CHECK((*offered)[i].name == want[i].name && (*offered)[i].command == want[i].command,
               "offered " << shown((*offered)[i].name) << " " << shown((*offered)[i].command) << ", not "
                          << shown(want[i].name) << " " << shown(want[i].command));
  }
  return 0;
}

// The page's path functions ("plugin:path|…") on arbitrary arguments: each
// answers a value or one of its fixed error texts; normalised paths are
// fixed points of normalisation; a directory number outside 1…23 (however
// large) is an unknown path, never another folder.
//
// Input: a function byte, then a JSON text of arguments (mode 0) or the
// bytes of one path (mode 1, as {"path": …, "paths": […]}).
#include <set>

#include "fuzz_support.h"
#include "shell/policy/paths.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::shown;
using tarvo::shell::policy::path_function;

constexpr std::string_view kFunctions[] = {"resolve_directory", "resolve", "normalize", "join", "dirname",
                                           "extname",           "basename", "is_absolute", "unknown"};

const std::set<std::string> kErrors = {"missing required key directory",
                                       "unknown path",
                                       "missing required key path",
                                       "missing required key paths",
                                       "invalid type for key paths",
                                       "Couldn't get the parent directory",
                                       "Couldn't get the extension of the file",
                                       "Couldn't get the basename",
                                       "unknown path function unknown"};

std::string normalized(std::string_view path) {
  auto r = path_function("normalize", Json{{"path", std::string(path)}});
  FUZZ_CHECK(r && r->is_string(), "normalize failed on " << shown(path));
  return r->get<std::string>();
}

// The number the page sent, if it is a whole number at all.
std::optional<__int128> whole_number(const Json& v) {
  if (v.is_number_unsigned()) return static_cast<__int128>(v.get<uint64_t>());
  if (v.is_number_integer()) return static_cast<__int128>(v.get<int64_t>());
  return std::nullopt;
}

void check(std::string_view function, const Json& args) {
  const auto r = path_function(function, args);
  if (!r) {
    FUZZ_CHECK(kErrors.contains(r.error()), function << " failed with " << shown(r.error()));
  }
  if (function == "resolve_directory" && args.is_object() && args.contains("directory")) {
    if (const auto n = whole_number(args["directory"]); n && (*n < 1 || *n > 23)) {
      FUZZ_CHECK(!r && r.error() == "unknown path", "directory number " << args["directory"].dump() << " answered "
                                                                         << (r ? r->dump() : r.error()));
    }
  }
  if (!r) return;
  if (function == "normalize" || function == "join" || function == "resolve") {
    const std::string out = r->get<std::string>();
    FUZZ_CHECK(!out.empty(), function << " gave an empty path");
    FUZZ_CHECK(normalized(out) == out, function << " result is not normal: " << shown(out));
  }
  if (function == "normalize") {
    const std::string in = args["path"].get<std::string>();
    FUZZ_CHECK(r->get<std::string>().starts_with('/') == in.starts_with('/'), "normalize changes absoluteness of "
                                                                                   << shown(in));
  }
  if (function == "basename") FUZZ_CHECK(!r->get<std::string>().empty(), "empty basename");
  if (function == "is_absolute") FUZZ_CHECK(r->is_boolean(), "is_absolute answered " << r->dump());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  (void)tarvo::fuzz::scratch_dir();  // HOME and the XDG folders inside it
  const std::string_view function = kFunctions[in.below(std::size(kFunctions))];
  if (in.flag()) {
    const std::string path(in.rest());
    Json args{{"path", path}, {"paths", Json::array({path, path})}, {"ext", path.substr(0, 1)}, {"directory", 21}};
    check(function, args);
    return 0;
  }
  auto args = tarvo::json::parse_json(in.rest());
  if (args) check(function, *args);
  return 0;
}

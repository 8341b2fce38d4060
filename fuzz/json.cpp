// The shared JSON reader and writers: the reader against nlohmann's own
// parser (the same values, kinds and member order for every text both
// accept; a refusal only for the reasons ours documents), the strict mode
// against the lenient one, the number texts, and every writer reading back
// to the value it wrote (float bits kept, the sorted writers stable).
#include <cmath>
#include <algorithm>

#include "fuzz_support.h"
#include "json_equal_kinds.h"
#include "support/json.h"
#include "support/text.h"

namespace {

using tarvo::Json;
using tarvo::fuzz::identical;
using tarvo::fuzz::shown;
namespace json = tarvo::json;

// nlohmann reads "-0" as the integer 0 where ours keeps the float -0.0;
// anything else must match exactly.
bool same_as_reference(const Json& ours, const nlohmann::ordered_json& theirs) {
  if (ours.is_number_float() && theirs.is_number_integer()) {
    return std::signbit(ours.get<double>()) && ours.get<double>() == 0.0 && theirs.get<int64_t>() == 0;
  }
  if (ours.type() != theirs.type()) return false;
  if (ours.is_array()) {
    if (ours.size() != theirs.size()) return false;
    for (size_t i = 0; i < ours.size(); ++i) {
      if (!same_as_reference(ours[i], theirs[i])) return false;
    }
    return true;
  }
  if (ours.is_object()) {
    if (ours.size() != theirs.size()) return false;
    auto t = theirs.begin();
    for (auto o = ours.begin(); o != ours.end(); ++o, ++t) {
      if (o.key() != t.key() || !same_as_reference(o.value(), t.value())) return false;
    }
    return true;
  }
  return identical(ours, theirs);
}

void numbers_in_order(const Json& value, std::vector<const Json*>& out) {
  if (value.is_number()) out.push_back(&value);
  if (value.is_array() || value.is_object()) {
    for (const auto& item : value) numbers_in_order(item, out);
  }
}

// "<message> at line L column C", L within the text.
void check_error_text(const std::string& error, std::string_view text) {
  const size_t at = error.rfind(" at line ");
  const size_t column = error.rfind(" column ");
  FUZZ_CHECK(at != std::string::npos && at > 0 && column != std::string::npos && column > at + 9,
             "error without a position: " << error);
  const std::string line = error.substr(at + 9, column - at - 9);
  const std::string col = error.substr(column + 8);
  const auto digits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  FUZZ_CHECK(digits(line) && digits(col), "error position is not two numbers: " << error);
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  FUZZ_CHECK(std::stoull(line) <= lines, "error line past the text: " << error);
  FUZZ_CHECK(tarvo::text::is_valid_utf8(error), "error text not UTF-8: " << shown(error));
}

void check_writers(const Json& value) {
  const std::string compact = json::dump_compact(value);
  const std::string pretty = json::dump_pretty(value);
  const std::string sorted_text = json::dump_sorted(value);
  const std::string sorted_pretty = json::dump_sorted_pretty(value);
  const Json sorted_value = json::sorted(value);
  for (const std::string* out : {&compact, &pretty, &sorted_text, &sorted_pretty}) {
    FUZZ_CHECK(tarvo::text::is_valid_utf8(*out), "writer gave bytes that are not UTF-8: " << shown(*out));
  }

  auto back = json::parse_json_strict(compact);
  FUZZ_CHECK(back && identical(*back, value), "compact writer does not read back: " << shown(compact));
  back = json::parse_json_strict(pretty);
  FUZZ_CHECK(back && identical(*back, value), "pretty writer does not read back: " << shown(pretty));
  back = json::parse_json_strict(sorted_text);
  FUZZ_CHECK(back && identical(*back, sorted_value), "sorted writer does not read back: " << shown(sorted_text));
  FUZZ_CHECK(json::dump_sorted(*back) == sorted_text, "sorted writer not stable: " << shown(sorted_text));
  FUZZ_CHECK(json::dump_compact(sorted_value) == sorted_text, "sorted() and dump_sorted disagree");
  back = json::parse_json_strict(sorted_pretty);
  FUZZ_CHECK(back && identical(*back, sorted_value), "sorted pretty writer does not read back");
  FUZZ_CHECK(json::dump_sorted(json::sorted(sorted_value)) == sorted_text, "sorting twice changes the text");
  // The pretty writers differ from the compact ones only by white space
  // outside strings: reading and writing compactly gives the same text.
  FUZZ_CHECK(json::dump_compact(*json::parse_json(pretty)) == compact, "pretty and compact disagree");
}

void check_number_texts(std::string_view text, const Json& value) {
  auto texts = json::number_texts(text);
  FUZZ_CHECK(texts.has_value(), "number_texts refused a text the reader takes");
  std::vector<const Json*> numbers;
  numbers_in_order(value, numbers);
  FUZZ_CHECK(texts->size() == numbers.size(), "number count " << texts->size() << " vs " << numbers.size());
  // Read back all at once, as one array: a text per number, each alone
  // reading as its number, costs a reader per number, which made a text of
  // a thousand numbers the slowest input by far. A text that is no number
  // alone fails the array too or changes its length.
  std::string joined = "[";
  for (size_t i = 0; i < texts->size(); ++i) joined += (i ? "," : "") + (*texts)[i];
  const auto read = json::parse_json(joined + "]");
  FUZZ_CHECK(read && read->size() == numbers.size(), "number texts " << shown(joined) << " do not read back");
  for (size_t i = 0; i < numbers.size(); ++i) {
    FUZZ_CHECK(identical((*read)[i], *numbers[i]), "number text " << shown((*texts)[i]) << " reads differently");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto lenient = json::parse_json(text);
  const auto strict = json::parse_json_strict(text);
  const auto reference = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);

  if (strict) {
    FUZZ_CHECK(lenient && identical(*strict, *lenient), "strict and lenient readers disagree");
  } else {
    check_error_text(strict.error(), text);
    FUZZ_CHECK(!lenient || strict.error().starts_with("duplicate field `"),
               "only a duplicate key may fail the strict reader alone: " << strict.error());
  }

  if (lenient) {
    FUZZ_CHECK(!reference.is_discarded(), "nlohmann refuses a text we read: " << shown(text));
    FUZZ_CHECK(same_as_reference(*lenient, reference),
               "values differ: ours " << json::dump_compact(*lenient) << " nlohmann " << reference.dump());
    check_writers(*lenient);
    if (strict) check_number_texts(text, *lenient);
    (void)json::describe_unexpected(*lenient);
  } else {
    check_error_text(lenient.error(), text);
    FUZZ_CHECK(!json::number_texts(text), "number_texts took a text the reader refuses");
    // Ours refuses what nlohmann takes only past 127 levels of nesting, for
    // a byte order mark (which nlohmann skips) or after a NUL byte (where
    // nlohmann stops reading).
    const bool deep = lenient.error().starts_with("recursion limit exceeded") && tarvo::fuzz::json_nesting(text) >= 128;
    const bool nlohmann_skips = text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos;
    FUZZ_CHECK(reference.is_discarded() || deep || nlohmann_skips,
               "we refuse what nlohmann reads (" << lenient.error() << "): " << shown(text));
  }

  // Texts that are not UTF-8 are written repaired, never as they are.
  const Json raw = Json(std::string(text));
  auto repaired = json::parse_json(json::dump_compact(raw));
  FUZZ_CHECK(repaired && *repaired == tarvo::text::lossy_utf8(text), "a text does not read back repaired");
  return 0;
}

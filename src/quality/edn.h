// The small part of EDN that the metrics reports use: maps, vectors,
// strings, keywords, finite numbers, booleans and nil. Everything else
// (lists, sets, tags, characters, symbols, ratios, N/M numbers) is refused
// with a short English text, shown after "Relatório inválido ou ausente: ".
//
//   Edn doc = TRY(metrics_report::decode(bytes));
//   for (const Edn& entry : *TRY(metrics_report::vector(*TRY(metrics_report::field(doc, "entries"))))) ...
// The lookups answer pointers into the document, which must outlive them.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tarvo::quality::metrics_report {

struct Edn {
  enum class Kind { map, vector, string, keyword, number, boolean, nil };
  Kind kind = Kind::nil;
  std::string text;        // string: its text; keyword: its name without ':'
  double number = 0;       // number
  std::vector<Edn> items;  // vector: its items; map: key, value, key, value, ... in document order
};

// Values deeper than this below the top value (level 0) are refused.
inline constexpr int kMaxDepth = 128;

// Reads one document over valid UTF-8 text.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}
  // The next character without taking it; nullopt at the end.
  std::optional<char32_t> next() const;
  // Skips white space (Unicode White_Space), commas and ";" comments.
  void skip();
  Result<Edn> value(int depth);
  bool at_end() const { return pos_ >= text_.size(); }

 private:
  char32_t take();
  Result<Edn> string();
  Result<Edn> token(size_t start);
  Result<char32_t> unicode_escape();
  // Drops the items gathered above `base` and fails with `error`.
  Result<Edn> discard(size_t base, std::string error);
  std::string_view text_;
  size_t pos_ = 0;
  std::deque<Edn> pending_;
};

// One complete document.
Result<Edn> decode(std::string_view bytes);

// The value under the keyword `name` of a map; repeated keyword keys refused.
Result<const Edn*> field(const Edn& value, std::string_view name);
Result<const std::vector<Edn>*> vector(const Edn& value);

// The number a whole token spells in the decimal grammar (optional sign;
// digits with an optional fraction and exponent; inf, infinity, nan in any
// case), or nullopt when it spells none. May be infinite or NaN.
std::optional<double> parse_decimal(std::string_view token);

}  // namespace tarvo::quality::metrics_report

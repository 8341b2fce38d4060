/*
 * Turns JSON or TOML text into the same JSON value type, so later steps need not know which format
 * was read. A parser's failure is reduced to a kind from a short fixed list plus line and column;
 * the parser's own wording is dropped because it may quote the text. TOML is first parsed into a
 * toml++ tree, which to_json then converts node by node.
 */
#include "mcp/external_import/readers.h"

#include <toml++/toml.h>

#include <cmath>
#include <cstdint>
#include <sstream>

#include "support/json_error.h"

namespace tarvo::mcp::external_import {

namespace {

std::string position_text(uint64_t line, uint64_t column) {
  return " (linha " + std::to_string(line) + ", coluna " + std::to_string(column) + ")";
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The shared reader's messages are a fixed vocabulary; these are its kinds.
std::string json_error_kind(std::string_view message) {
  static constexpr std::string_view kInsideText[] = {
      "control character (\\u0000-\\u001F) found while parsing a string", "invalid escape",
      "invalid unicode code point", "lone leading surrogate in hex escape", "unexpected end of hex escape"};
  // Matched by prefix, while the other messages are compared whole. Anything unrecognised falls to
  // the last return, so an unfamiliar message loses detail but is not shown raw.
  if (message.starts_with("EOF while parsing")) return "fim inesperado do texto";
  if (message == "trailing characters") return "conteúdo depois do valor";
  if (message == "invalid number" || message == "number out of range") return "número inválido";
  for (std::string_view m : kInsideText) {
    if (message == m) return "texto entre aspas inválido";
  }
  if (message == "recursion limit exceeded") return "aninhamento profundo demais";
  return "sintaxe inválida";
}

// toml++ quotes the offending characters in its descriptions, so only a
// kind taken from them is shown.
std::string toml_error_kind(std::string_view description) {
  if (contains(description, "redefin")) return "chave ou tabela repetida";
  if (contains(description, "end-of-file") || contains(description, "EOF")) return "fim inesperado do texto";
  return "sintaxe inválida";
}

template <class T>
Json as_text(const T& value) {
  std::ostringstream out;
  out << value;
  return Json(out.str());
}

Json to_json(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: {
      Json out = Json::object();
      auto& members = out.get_ref<Json::object_t&>();
      // TOML keys are unique within a table: append without a lookup.
      for (auto&& [key, value] : *node.as_table()) members.emplace_back(std::string(key.str()), to_json(value));
      return out;
    }
    case toml::node_type::array: {
      Json out = Json::array();
      for (const auto& item : *node.as_array()) out.push_back(to_json(item));
      return out;
    }
    case toml::node_type::string: return Json(node.as_string()->get());
    case toml::node_type::integer: {
      const int64_t v = node.as_integer()->get();
      // Stored unsigned when not negative: 7 becomes an unsigned 7, -7 stays signed.
      return v >= 0 ? Json(static_cast<uint64_t>(v)) : Json(v);
    }
    case toml::node_type::floating_point: {
      const double v = node.as_floating_point()->get();
      // JSON has no infinity or NaN. A `timeout = inf` thus arrives as null, which the integer
      // check of normalize_external_mcp refuses.
      return std::isfinite(v) ? Json(v) : Json(nullptr);
    }
    case toml::node_type::boolean: return Json(node.as_boolean()->get());
    // JSON has no date type, so what toml++ prints is kept as text: the date 1979-05-27 becomes
    // the string "1979-05-27".
    case toml::node_type::date: return as_text(node.as_date()->get());
    case toml::node_type::time: return as_text(node.as_time()->get());
    case toml::node_type::date_time: return as_text(node.as_date_time()->get());
    case toml::node_type::none: break;
  }
  return Json(nullptr);
}

}  // namespace

std::string json_error_text(std::string_view reader_error) {
  const auto e = json::split_reader_error(reader_error);
  return json_error_kind(e.kind) + position_text(e.line, e.column);
}

Result<Json> read_json_text(std::string_view text) {
  auto value = json::parse_json(text);
  if (!value) return fail(std::string(kJsonInvalid) + json_error_text(value.error()));
  return std::move(*value);
}

Result<Json> read_toml_text(std::string_view text) {
  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return fail(std::string(kTomlInvalid) + toml_error_kind(e.description()) + position_text(at.line, at.column));
  }
  return to_json(table);
}

}  // namespace tarvo::mcp::external_import

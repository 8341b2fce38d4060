// Result<T>: a value or the exact error text the user sees.
//
// Handlers and helpers return failures as values; TRY keeps propagation to
// one token per call:
//   auto root = TRY(fs::canonicalize(path));
//   TRYV(write_atomic(path, text));
// TRY_CONTEXT / TRYV_CONTEXT put a fixed text before a failure's own:
//   auto db = TRY_CONTEXT(Db::open_file(path), "não foi possível abrir o backup do catálogo: ");
#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <utility>

namespace tarvo {

template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

// Takes the text as a std::string, a std::string_view or a literal alike:
//   return fail(kNoProject);
template <class Text>
  requires std::constructible_from<std::string, Text&&>
std::unexpected<std::string> fail(Text&& text) {
  return std::unexpected<std::string>(std::string(std::forward<Text>(text)));
}

}  // namespace tarvo

// GCC statement expressions: evaluate to the value or return the error.
#define TRY(expr)                                                       \
  ({                                                                    \
    auto tarvo_try_ = (expr);                                           \
    if (!tarvo_try_) return std::unexpected(std::move(tarvo_try_).error()); \
    std::move(*tarvo_try_);                                             \
  })

#define TRYV(expr)                                                      \
  do {                                                                  \
    auto tarvo_try_ = (expr);                                           \
    if (!tarvo_try_) return std::unexpected(std::move(tarvo_try_).error()); \
  } while (0)

#define TRY_CONTEXT(expr, prefix)                                                                   \
  ({                                                                                                \
    auto tarvo_try_ = (expr);                                                                       \
    if (!tarvo_try_) return std::unexpected(std::string(prefix) + std::move(tarvo_try_).error()); \
    std::move(*tarvo_try_);                                                                         \
  })

#define TRYV_CONTEXT(expr, prefix)                                                                  \
  do {                                                                                              \
    auto tarvo_try_ = (expr);                                                                       \
    if (!tarvo_try_) return std::unexpected(std::string(prefix) + std::move(tarvo_try_).error()); \
  } while (0)

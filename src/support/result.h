// Result<T>: a value or the exact error text the user sees.
//
// Handlers and helpers return failures as values; TRY keeps propagation to
// one token per call:
//   auto root = TRY(fs::canonicalize(path));
//   TRYV(write_atomic(path, text));
// TRY_CONTEXT / TRYV_CONTEXT put a fixed text before a failure's own:
//   auto db = TRY_CONTEXT(Db::open_file(path), "não foi possível abrir o backup do catálogo: ");
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tarvo {

template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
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

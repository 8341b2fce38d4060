// The check that a repository- or project-relative path sent by the front
// end stays below its folder, made on the text alone: nothing is resolved on
// disk and symbolic links are not looked at.
//
//   normalize_relative_path("./src//a.ts/")  -> "src/a.ts"
//   normalize_relative_path("../secret")     -> "O caminho precisa ficar dentro do projeto."
//   normalize_relative_path("/etc/passwd")   -> "Caminho de arquivo inválido."
//
// Only '/' separates components; '\' is an ordinary name character.
#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace tarvo {

inline constexpr std::string_view kInvalidRelativePath = "Caminho de arquivo inválido.";
inline constexpr std::string_view kRelativePathEscapes = "O caminho precisa ficar dentro do projeto.";

// The kept names joined with '/' ("." components, repeated and trailing
// separators dropped). Empty, absolute or holding a NUL: kInvalidRelativePath; a ".."
// component or no name left: kRelativePathEscapes.
Result<std::string> normalize_relative_path(std::string_view path);

}  // namespace tarvo

// safe_relative_path: the check that a project-relative path sent by the
// front end stays inside the project. Nothing is resolved on disk.
#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace tarvo::checkpoints {

// "./src//main.rs/" -> "src/main.rs". Empty or absolute: "Caminho de arquivo
// inválido."; any ".." or nothing left: "O caminho precisa ficar dentro do
// projeto.". Only "/" separates; "\" is an ordinary character.
Result<std::string> safe_relative_path(std::string_view path);

}  // namespace tarvo::checkpoints

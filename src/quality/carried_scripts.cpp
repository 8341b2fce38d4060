/*
 * Finds the coverage proof program in the carried table by its path, giving an empty view when no
 * entry matches.
 */
#include "quality/carried_scripts.h"

#include "quality/carried_scripts_table.h"

namespace tarvo::quality {

std::string_view coverage_proof_script() {
  for (const auto& asset : carried_scripts()) {
    if (asset.path == "coverage_proof.py") return asset.bytes;
  }
  return {};
}

}  // namespace tarvo::quality

/*
 * Asks the agent for its configuration folder through run_config and strips the printed text. An
 * empty answer is still a success from agent_config_folder; only user_agent_dir turns it into a
 * failure.
 */
#include "vund/agent_config.h"

#include "support/text.h"
#include "vund/config.h"

namespace tarvo::vund {

std::string unquote_folder(std::string_view printed, Quotes quotes) {
  const std::string trimmed = text::trim(printed);
  const auto quote = [quotes](char c) { return c == '"' || (quotes == Quotes::single_and_double && c == '\''); };
  // Each end is cut on its own, so an unpaired quote goes too and text of quotes alone gives an
  // empty string.
  size_t start = 0;
  size_t end = trimmed.size();
  while (start < end && quote(trimmed[start])) ++start;
  while (end > start && quote(trimmed[end - 1])) --end;
  return trimmed.substr(start, end - start);
}

Result<std::string> agent_config_folder(const std::optional<std::string>& binary, Quotes quotes) {
  return unquote_folder(TRY(run_config(binary, {"config", "path"})), quotes);
}

Result<std::filesystem::path> user_agent_dir(const std::optional<std::string>& binary) {
  const std::string folder = TRY(agent_config_folder(binary, Quotes::double_only));
  if (folder.empty()) return fail(kNoUserFolder);
  return std::filesystem::path(folder);
}

}  // namespace tarvo::vund

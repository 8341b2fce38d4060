/*
 * Holds reply texts in a queue from put until take hands them out or newer ones push them out.
 */
#include "shell/policy/replies.h"

#include "support/hash.h"

namespace tarvo::shell::policy {

std::string LargeReplies::put(std::string text) {
  std::string token = hash::uuid_v4();
  entries_.emplace_back(token, std::move(text));
  while (entries_.size() > kept_) entries_.pop_front();
  return token;
}

std::optional<std::string> LargeReplies::take(std::string_view path) {
  if (!names_reply(path)) return std::nullopt;
  // The names_reply check above guarantees the prefix, so substr cannot start past the end.
  const std::string_view token = path.substr(kReplyPath.size());
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (!hash::same_secret(token, it->first)) continue;
    // Moved out first, since erase destroys the entry.
    std::string text = std::move(it->second);
    entries_.erase(it);
    return text;
  }
  return std::nullopt;
}

}  // namespace tarvo::shell::policy

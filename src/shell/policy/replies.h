// Large answers to the page travel as bytes: the bridge keeps the answer's
// text under a one-time token and tells the page to fetch it from the app
// scheme (a reply of megabytes handed over as one script string is copied
// as UTF-16 to the web process, which costs more than the command).
//
//   LargeReplies replies;
//   const std::string token = replies.put(text);      // {"reply": token} to the page
//   replies.take(request_path(uri, origin));          // the text, once
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarvo::shell::policy {

// Answers from this size on go by the scheme.
inline constexpr size_t kLargeReply = 128 * 1024;
// The path the page fetches: "/.reply/<token>" on the app's own origin.
inline constexpr std::string_view kReplyPath = ".reply/";

class LargeReplies {
 public:
  explicit LargeReplies(size_t kept = 16) : kept_(kept) {}

  // Keeps `text` and answers its token (random, used once). Only the newest
  // few are kept: one the page never fetched (it was reloaded) goes.
  std::string put(std::string text);

  // The text kept under the request path's token, removed; nothing for any
  // other path or a token used or unknown.
  std::optional<std::string> take(std::string_view path);

  // Whether the request path names a reply (answered from here, never from
  // the assets).
  static bool names_reply(std::string_view path) { return path.starts_with(kReplyPath); }

 private:
  size_t kept_;
  std::deque<std::pair<std::string, std::string>> entries_;  // token, text; oldest first
};

}  // namespace tarvo::shell::policy

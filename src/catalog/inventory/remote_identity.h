// The identity of a git remote address: "host/path", the host in lower
// case with ":port" when the address writes one, the path without leading
// or trailing "/" and without one ".git". It names a repository whatever
// the transport, user name or spelling:
//
//   remote_identity("git@Host:Owner/Repo.git")            == "host/Owner/Repo"
//   remote_identity("https://u:p@HOST/Owner/Repo.git/")   == "host/Owner/Repo"
//   remote_identity("ssh://host:2222/Owner/Repo")         == "host:2222/Owner/Repo"
//
// URLs (http, https, ssh, git) are read by the WHATWG rules; the scp-like
// short form "user@host:path" by its own. A pure function.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::catalog::inventory {

std::optional<std::string> remote_identity(std::string_view address);

}  // namespace tarvo::catalog::inventory

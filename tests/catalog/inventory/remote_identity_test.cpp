#include "catalog/inventory/remote_identity.h"

#include <gtest/gtest.h>

namespace tarvo::catalog::inventory {
namespace {

TEST(RemoteIdentity, Table) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"git@Host:Owner/Repo.git", "host/Owner/Repo"},
      {"https://u:p@HOST/Owner/Repo.git/", "host/Owner/Repo"},
      {"ssh://host/Owner/Repo", "host/Owner/Repo"},
      {"  ssh://git@host/Owner/Repo.git\n", "host/Owner/Repo"},
      {"ssh://host:2222/Owner/Repo", "host:2222/Owner/Repo"},
      {"https://host:443/Owner/Repo", "host:443/Owner/Repo"},
      {"https://host/Owner/Repo", "host/Owner/Repo"},
      {"http://[::1]:8080/r", "[::1]:8080/r"},
      {"git://Host/r.git?x=1#frag", "host/r"},
      {"host:/Owner/Repo.git/?q", "host/Owner/Repo"},
      {"a@b@Host:path", "host/path"},
      {"host:Repo.git/", "host/Repo"},
      {"host:repo.GIT", "host/repo.GIT"},
      {"host:repo.git.git", "host/repo.git"},
      {"host:Owner/Repo", "host/Owner/Repo"},
      {"host:owner/repo", "host/owner/repo"},
      {"/local/path", std::nullopt},
      {"./dir:x", std::nullopt},
      {"file:///srv/repo.git", std::nullopt},
      {"ftp://host/repo", std::nullopt},
      {"ssh://host/a@b", std::nullopt},
      {"host:a@b", std::nullopt},
      {"host:", std::nullopt},
      {"host:.git", std::nullopt},
      {":path", std::nullopt},
      {"ho st:path", std::nullopt},
      {"https://host", std::nullopt},
      {"https://host:99999/x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [address, want] : cases) EXPECT_EQ(remote_identity(address), want) << address;
}

TEST(RemoteIdentity, CredentialsNeverReachTheIdentity) {
  auto identity = remote_identity("https://user:secret@host/o/r");
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->find("secret"), std::string::npos);
  EXPECT_EQ(identity->find("user"), std::string::npos);
}

}  // namespace
}  // namespace tarvo::catalog::inventory

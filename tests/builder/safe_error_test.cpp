#include "builder/safe_error.h"

#include <gtest/gtest.h>

#include "support/fs.h"
#include "support/json.h"
#include "support/text.h"
#include "testlib/test_env.h"

namespace tarvo::builder {
namespace {

TEST(SafeError, OneLineWithoutCredentials) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"primeira\r\nsegunda\nterceira", "primeira  segunda terceira"},
      {"Authorization: Bearer abc.def-1 fim", "Authorization: Bearer [segredo oculto] fim"},
      {"bearer abc e BEARER\txyz", "Bearer [segredo oculto] e Bearer [segredo oculto]"},
      {"Bearer", "Bearer"},
      {"Bearer ", "Bearer [segredo oculto]"},
      {"chave sk-one e sk-two, fim", "chave [segredo oculto] e [segredo oculto] fim"},
      {"token=xai-abc;x csk-def pk-ghi", "token=[segredo oculto] c[segredo oculto] [segredo oculto]"},
      {"risk-free\u00a0ok", "ri[segredo oculto]\u00a0ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_error(c.in), c.out) << c.in;
    EXPECT_EQ(safe_error(safe_error(c.in)), c.out) << c.in;
  }
}

TEST(SafeError, MasksPasswordsKeysAndAnAddressPassword) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"falhou password=hunter2 fim", "falhou password=[segredo oculto] fim"},
      {"DB_PASSWD=pw1\tfim", "DB_PASSWD=[segredo oculto]\tfim"},
      {"api_key=k1 APIKEY=k2 --api-key=k3",
       "api_key=[segredo oculto] APIKEY=[segredo oculto] --api-key=[segredo oculto]"},
      {"AWS_SECRET_ACCESS_KEY=k4 aws_access_key_id=AKIA1",
       "AWS_SECRET_ACCESS_KEY=[segredo oculto] aws_access_key_id=[segredo oculto]"},
      {"a=1&private_key=k5", "a=1&private_key=[segredo oculto]"},
      {"X-Api-Key: k6 fim", "X-Api-Key: [segredo oculto] fim"},
      {"--password  hunter2 fim", "--password  [segredo oculto] fim"},
      {"push https://user:pa55@example.com/r.git", "push https://user:[segredo oculto]@example.com/r.git"},
      {"max_tokens=4096 ssh://git@host/x às 10:30", "max_tokens=4096 ssh://git@host/x às 10:30"},
      {"> Authorization: Basic dXNlcjpwdw== fim", "> Authorization: Basic [segredo oculto] fim"},
      {"Proxy-Authorization:Digest  abc fim", "Proxy-Authorization:[segredo oculto]  [segredo oculto] fim"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_error(c.in), c.out) << c.in;
    EXPECT_EQ(safe_error(safe_error(c.in)), c.out) << c.in;
  }
}

// The table the worker replies' masking answers too, so the two mask the
// same forms.
TEST(SafeError, MasksTheFormsTheWorkerRepliesMask) {
  const auto bytes = fs::read_capped(tarvo::testing::fixtures_dir() / "secrets" / "masking.json", 1u << 20);
  ASSERT_TRUE(bytes) << bytes.error().text();
  const auto table = json::parse_json(*bytes);
  ASSERT_TRUE(table) << table.error();
  ASSERT_GT(table->size(), 20u);
  for (const auto& row : *table) {
    const auto in = row["in"].get<std::string>();
    const auto out = row["out"].get<std::string>();
    EXPECT_EQ(safe_error(in), out) << in;
    EXPECT_EQ(safe_error(out), out) << out;
  }
}

TEST(SafeError, KeepsTheFirst800Characters) {
  std::string long_text;
  for (int i = 0; i < 900; ++i) long_text += "é";
  const std::string cut = safe_error(long_text);
  EXPECT_EQ(text::char_count(cut), 800u);
  EXPECT_EQ(safe_error(std::string(900, 'x')), std::string(800, 'x'));
}

}  // namespace
}  // namespace tarvo::builder

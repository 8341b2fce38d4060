#include "builder/safe_error.h"

#include <gtest/gtest.h>

#include "support/text.h"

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

TEST(SafeError, KeepsTheFirst800Characters) {
  std::string long_text;
  for (int i = 0; i < 900; ++i) long_text += "é";
  const std::string cut = safe_error(long_text);
  EXPECT_EQ(text::char_count(cut), 800u);
  EXPECT_EQ(safe_error(std::string(900, 'x')), std::string(800, 'x'));
}

}  // namespace
}  // namespace tarvo::builder

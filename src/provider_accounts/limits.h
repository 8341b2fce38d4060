// The limits of the provider commands' children. Tests shorten them through
// two variables that nothing else sets: the length of one of these seconds,
// and the age past which a login child is ended. The texts keep naming the
// seconds as written here.
#pragma once

#include <chrono>

namespace tarvo::provider_accounts {

inline constexpr const char* kSecondTestEnv = "TARVO_TEST_PROVIDER_SECOND_MS";
inline constexpr const char* kLoginAgeTestEnv = "TARVO_TEST_PROVIDER_LOGIN_AGE_MS";

// `seconds` of wall time, as long as a test made one second.
std::chrono::milliseconds limit_of(int seconds);

// How old a login may grow before a status ends its child (600 s).
std::chrono::milliseconds login_age_limit();

}  // namespace tarvo::provider_accounts

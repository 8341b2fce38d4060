// The limits of the provider commands' children. Test builds shorten them
// through two test hooks: the length of one of these seconds, and the age
// past which a login child is ended. The texts keep naming the seconds as
// written here.
#pragma once

#include <chrono>

namespace tarvo::provider_accounts {

// `seconds` of wall time, as long as a test made one second.
std::chrono::milliseconds limit_of(int seconds);

// How old a login may grow before a status ends its child (600 s).
std::chrono::milliseconds login_age_limit();

}  // namespace tarvo::provider_accounts

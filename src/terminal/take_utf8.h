// Turning a terminal's output bytes into text without cutting characters.
//
// Reads end wherever the pseudo-terminal's buffer did, often inside a
// multi-byte character. take_utf8 keeps such an incomplete sequence at the
// very end of the buffer for the next read; anything else that is not UTF-8
// becomes U+FFFD at once.
//
//   pending.append(bytes, n);
//   std::string text = take_utf8(pending);  // pending keeps the unfinished tail
#pragma once

#include <string>

namespace tarvo::terminal {

// Takes the decodable part of `pending` (everything before the incomplete
// sequence that ends it, the whole buffer when none does, whatever invalid
// bytes come earlier) and returns it as text with invalid sequences replaced
// by U+FFFD. `pending` keeps what was not taken.
std::string take_utf8(std::string& pending);

}  // namespace tarvo::terminal

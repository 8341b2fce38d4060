// The written text of the numbers near the top of a JSON document.
//
// A parsed number no longer says how it was written ("6.0", "-0", "1e3"),
// yet the program check judges integers and quotes values by their own
// text. This walks a text that has already parsed and answers, for every
// number at most two levels deep, its text as written, keyed by its path;
// a key repeated in one object counts with its last value, as the reader's.
//
//   auto texts = number_texts_near_top(text);
//   texts[{"limits", "maxCycles"}]   // "6.0"
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::pipelines {

using NumberPath = std::vector<std::string>;

// `text` must be a JSON text the reader accepted.
std::map<NumberPath, std::string> number_texts_near_top(std::string_view text);

}  // namespace tarvo::pipelines

// The Python that the quality tools run which this application carries.
#pragma once

#include <string_view>

namespace tarvo::quality {

// The crapper run's program: crapper itself, then the proof that every
// function has coverage data (written as .tarvo-coverage-proof).
std::string_view coverage_proof_script();

}  // namespace tarvo::quality

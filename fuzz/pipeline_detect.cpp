// Classifying a program source on arbitrary text and a chosen file name:
// the class agrees with the program and the messages, the file name's rules
// come first and alone, and a program found is the schema check's own.
#include "fuzz_support.h"
#include "pipelines/import.h"
#include "pipelines/schema.h"

namespace {

namespace pipelines = tarvo::pipelines;
using tarvo::fuzz::shown;

// The names vary the extension: other letter case, none, nothing before the dot, nothing after it.
// The branches below compare with these exact texts, so a new name that must be refused by its
// extension has to be added there too, or it gets the general checks alone.
constexpr std::string_view kNames[] = {"program.json", "program.JSON", "", "program.yaml", "p.YML",
                                       "program.txt",  "program",      ".json", "a.b.json", "program."};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvo::fuzz::Input in(data, size);
  const std::string_view name = kNames[in.below(std::size(kNames))];
  const std::string_view text = in.rest();
  const auto detection = pipelines::detect_pipeline_program(text, name);
  const auto& c = detection.compatibility;
  FUZZ_CHECK(c == "compatible" || c == "adaptable" || c == "incompatible", c);
  // A program is present exactly when the class is not "incompatible".
  FUZZ_CHECK(detection.program.has_value() == (c != "incompatible"), "program of " << shown(text));
  FUZZ_CHECK(c != "incompatible" || !detection.errors.empty(), "no error for " << shown(text));
  FUZZ_CHECK(c == "incompatible" || detection.errors.empty(), "errors with a program: " << shown(text));
  // Together with the check of the program above, this makes "compatible" mean a program with no
  // warnings. An incompatible result may still carry warnings.
  FUZZ_CHECK((c == "adaptable") == (detection.program && !detection.warnings.empty()), "class of " << shown(text));
  // Comparing the whole list demands this single error, so faults in the text itself must add
  // nothing to it.
  if (name == "program.yaml" || name == "p.YML") {
    FUZZ_CHECK(detection.errors == std::vector<std::string>{"YAML não é aceito como fonte de programa; use o mesmo "
                                                             "schema em JSON"} && detection.warnings.empty(),
               "yaml " << shown(text));
    return 0;
  }
  // ".json" belongs here, as a name with nothing before the dot, while "program.JSON", "a.b.json"
  // and the empty name go on to the schema comparison.
  if (name == "program.txt" || name == "program" || name == ".json" || name == "program.") {
    FUZZ_CHECK(detection.errors == std::vector<std::string>{"programas precisam ser arquivos .json"},
               "not json " << shown(name));
    return 0;
  }
  if (detection.program) {
    const auto checked = pipelines::validate_program_schema(text);
    FUZZ_CHECK(checked.program && pipelines::program_json(*checked.program) ==
                                      pipelines::program_json(*detection.program),
               "program differs for " << shown(text));
    FUZZ_CHECK(checked.warnings == detection.warnings, "warnings differ for " << shown(text));
  }
  return 0;
}

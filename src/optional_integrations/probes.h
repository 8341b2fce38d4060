// The probes the integration statuses are built from: finding a tool on
// PATH, asking it for its version under a deadline, and reading a version
// number out of the answer. None of them fails: any trouble is "nothing",
// so a status can always be answered.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::optional_integrations {

namespace stdfs = std::filesystem;

// The first PATH entry holding `name` as a regular file (links followed;
// the execute bit plays no part; an empty entry is the working folder).
std::optional<stdfs::path> find_binary_on_path(std::string_view name);

// Runs `argv` (standard output piped, standard error discarded, in a
// process group of its own that is killed at the deadline and after the
// end) and answers its trimmed standard output after a successful exit,
// when not empty; an output past a MiB is no answer.
std::optional<std::string> command_output(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// From the first ASCII digit, the run of digits and dots, when it holds a
// dot: "rtk 0.9.1" gives "0.9.1", "v2 build 1.4" gives nothing.
std::optional<std::string> first_version(std::string_view text);

// A path as the front end shows it (bytes that are not UTF-8 replaced).
std::string display_path(const stdfs::path& path);

}  // namespace tarvo::optional_integrations

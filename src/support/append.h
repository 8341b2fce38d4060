// Writing into a file that stays where it is: appending a line to a progress
// log, or rewriting the few bytes of a flag file. Both open the path once,
// never through a symbolic link (ELOOP) and never waiting for a FIFO to get a
// reader, and write only into a regular file, created with `mode` less the
// umask when absent; a FIFO, device, socket or folder at the name is refused
// with EINVAL (EISDIR for a folder), never written to. Errors are OS-worded.
//
//   (void)fs::append_to_file(log, line);  // a lost log line ends nothing
//   TRYV_CONTEXT(fs::write_in_place(flag, "cancel"), "não foi possível sinalizar o cancelamento: ");
//
// Files the system owns whole are written with fs::write_atomic instead.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tarvo::fs {

// Appends `bytes` at the end of the file (O_APPEND: concurrent appenders
// never overwrite each other's lines).
Status append_to_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0666);

// Appends `bytes` to the file `name` of the folder open as `dir_fd` and
// puts the file and the folder on the disk before it returns: for files
// others write too, where a replacement made from an earlier read would drop
// what they added since. A file with other names (hard links, perhaps from
// outside the folder) is refused with EMLINK: the append would change it
// under those names too.
Status append_durably_at(int dir_fd, const std::string& name, std::string_view bytes, mode_t mode = 0666);

// Makes `bytes` the file's whole content, in place (no temporary file).
Status write_in_place(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0666);

}  // namespace tarvo::fs

#pragma once
// Where an outside program is found: only in the folders of a search path,
// never in the current folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlemoor::platform {

// A regular file (links followed) that this user may execute; never a folder.
bool is_executable_file(const std::filesystem::path& candidate);

// The absolute folders of a search path in order (separated by ":"). Empty
// and relative entries, which would mean the current folder, are skipped.
std::vector<std::filesystem::path> search_path_folders(std::string_view search_path);

// The first folder of `search_path` (folders separated by ":") holding an
// executable regular file `name`. Empty and relative entries, which would
// mean the current folder, are skipped.
std::optional<std::filesystem::path> find_in_search_path(std::string_view name, std::string_view search_path);

// A program as a starter gives it: an absolute path is taken as it is (its
// start reports whether it exists); a bare name is looked up in the PATH of
// `environment` (the last pair named PATH), then in this process's PATH. A
// relative path with a folder part is never found.
std::optional<std::filesystem::path> find_program(std::string_view program,
                                                  const std::vector<std::pair<std::string, std::string>>& environment);

}  // namespace brindlemoor::platform

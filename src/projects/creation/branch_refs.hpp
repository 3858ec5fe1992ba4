#pragma once
// Whether a branch name is free in a repository: no ref has it, and Git
// could store it beside the branches there. Branches live as paths, so a
// branch "a" leaves no room for "a/b", nor "a/b" for "a".

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "ipc/command_error.hpp"

namespace brindlemoor::projects {

// A ref of any kind that resolves to a commit under this name.
bool names_existing_ref(const std::filesystem::path& repository, const std::string& name);

// A branch at one of the name's folders or below the name.
std::expected<bool, ipc::CommandError> branch_path_collides(const std::filesystem::path& repository,
                                                            std::string_view name);

// The first free generated name: "<project part>/<workspace part>", then
// "-2", "-3", ... after it. A branch named as the project part itself would
// block every one of those, so that part is numbered first the same way.
std::expected<std::string, ipc::CommandError> free_generated_branch(const std::filesystem::path& repository,
                                                                    std::string_view project_name,
                                                                    std::string_view workspace_name);

}  // namespace brindlemoor::projects

#pragma once
// The path of the program this process runs, for starting it again in one of
// its service modes or recognising other processes of it.

#include <filesystem>
#include <optional>

namespace brindlemoor::platform {

// The absolute path of this process's executable; none when the system does
// not tell it.
std::optional<std::filesystem::path> own_executable_path();

}  // namespace brindlemoor::platform

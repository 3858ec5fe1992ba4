#pragma once
// Settings that every outbound HTTPS client of the plug-in, connector and
// account services shares, read from the environment, so that the desktop
// application and its service modes reach the same places the same way.

#include <filesystem>
#include <optional>

namespace brindlemoor::http_client {

// BRINDLEMOOR_CA_FILE: a PEM bundle trusted instead of the system's store.
// None when unset or empty.
std::optional<std::filesystem::path> outbound_ca_file();

}  // namespace brindlemoor::http_client

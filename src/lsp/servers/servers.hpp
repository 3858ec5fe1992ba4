#pragma once
// The servers themselves: the catalogue of languages and their servers,
// discovery on this machine, the capabilities told to the editor, installation
// and the server commands.

#include "lsp/servers/lsp_language.hpp"
#include "lsp/servers/server_commands.hpp"
#include "lsp/servers/server_discovery.hpp"

#pragma once
// Plug-in connections: their configuration, checks, secrets, health, OAuth
// sign-in of remote ones, revocation and the save and remove commands.

#include "capabilities/plugins/plugin_connection_checks.hpp"

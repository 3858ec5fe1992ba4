#pragma once
// The adapter manifest of the agent kinds and its columns of launch and
// terminal facts.

#include "agents/manifest/agent_launch_facts.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "agents/manifest/agent_terminal_facts.hpp"

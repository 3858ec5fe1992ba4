#pragma once
// The outside runtimes agents run on: their detection and launch, the agent
// protocol's channel, client and session, the startup adapter, the models they
// announce and probe, and their own notifications.

#include "personal_agents/runtime/acp_session.hpp"
#include "personal_agents/runtime/agent_runtimes.hpp"
#include "personal_agents/runtime/model_probe.hpp"
#include "personal_agents/runtime/runtime_launch.hpp"
#include "personal_agents/runtime/runtime_status.hpp"

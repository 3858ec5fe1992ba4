#pragma once
// The agents and groups as stored: identifiers, records and profiles, settings
// files, the draft and its save, deletion, capabilities, files, groups and the
// list and detail views.

#include "personal_agents/records/agent_groups.hpp"
#include "personal_agents/records/agent_ids.hpp"
#include "personal_agents/records/agent_profiles.hpp"
#include "personal_agents/records/agent_views.hpp"

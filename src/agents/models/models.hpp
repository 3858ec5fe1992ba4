#pragma once
// The models an agent offers: identifiers, listings, probes, the messages and
// output the programs print when asked.

#include "agents/models/cli_output.hpp"
#include "agents/models/model_catalog.hpp"
#include "agents/models/model_ids.hpp"
#include "agents/models/model_listing.hpp"
#include "agents/models/model_probe.hpp"

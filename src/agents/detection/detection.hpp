#pragma once
// Which agent programs are installed and where, with the caches of the search
// path.

#include "agents/detection/agent_detection.hpp"
#include "agents/detection/discovery_cache.hpp"
#include "agents/detection/search_path_stamp.hpp"

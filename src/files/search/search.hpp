#pragma once
// Searching a workspace by path, mention or content in background sessions,
// with its scoring.

#include "files/search/search_scoring.hpp"
#include "files/search/search_sessions.hpp"

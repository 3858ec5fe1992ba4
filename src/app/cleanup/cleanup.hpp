#pragma once
// What runs leave behind: their browsers closed with their agents, their
// leftovers in the data folder, and the browser profile folders of a run of the
// application.

#include "app/cleanup/browser_profile_cleanup.hpp"
#include "app/cleanup/run_browser_closing.hpp"
#include "app/cleanup/run_leftovers.hpp"

#pragma once
// What runs leave behind: their browsers closed with their agents, their
// leftovers in the data folder, the browser profile folders of a run of the
// application, and the Git lock files of one that was killed.

#include "app/cleanup/browser_profile_cleanup.hpp"
#include "app/cleanup/git_lock_leftovers.hpp"
#include "app/cleanup/run_browser_closing.hpp"
#include "app/cleanup/run_leftovers.hpp"

#pragma once
// Tasks and agent runs in their tables: inserts and loaders, guarded status
// writes, the lookup of a run by id and the requests of the run and task
// commands.

#include "runs/store/run_lookup.hpp"
#include "runs/store/run_requests.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/run_store.hpp"

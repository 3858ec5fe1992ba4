#pragma once
// The capability store: its rows and records, skills and routines stored, the
// snapshot the front end shows and the answer of every capability command, and
// its storage failures.

#include "capabilities/store/capability_records.hpp"
#include "capabilities/store/capability_snapshot.hpp"
#include "capabilities/store/capability_store.hpp"
#include "capabilities/store/routine_store.hpp"
#include "capabilities/store/snapshot_answer.hpp"
#include "capabilities/store/storage_messages.hpp"

#pragma once
// The stored threads: records, options, errors, event log, folders, placement,
// the workspace a thread belongs to, its preview's key, the update pushed to
// windows, the phones' view and the list requests.

#include "threads/store/companion_thread_view.hpp"
#include "threads/store/request_records.hpp"
#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_events.hpp"
#include "threads/store/thread_folders.hpp"
#include "threads/store/thread_options.hpp"
#include "threads/store/thread_placement.hpp"
#include "threads/store/thread_preview_ids.hpp"
#include "threads/store/thread_store.hpp"
#include "threads/store/thread_update.hpp"
#include "threads/store/thread_workspace.hpp"
#include "threads/store/workspace_thread.hpp"

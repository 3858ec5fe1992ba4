#pragma once
// The workspace watchers and their change model.

#include "files/watch/watch_changes.hpp"
#include "files/watch/watcher.hpp"

#pragma once
// Preview windows: one browser each, with its profile under the cache folder,
// its rules, readiness, placement, navigation, DevTools and operations. They
// are one unit because every part works on the same `PreviewState`, under the
// page registry's lock, from the window's start to its close.
//
// Its users outside the browser need only what is included here: the state,
// the start and close of each window, and the commands.

#include "browser/previews/preview_commands.hpp"
#include "browser/previews/preview_lifecycle.hpp"
#include "browser/previews/preview_state.hpp"

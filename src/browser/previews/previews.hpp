#pragma once
// The preview windows as the rest of the program sees them: their state, the
// start and close of each, and their commands.

#include "browser/previews/preview_commands.hpp"
#include "browser/previews/preview_lifecycle.hpp"
#include "browser/previews/preview_state.hpp"

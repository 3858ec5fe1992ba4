#pragma once
// The desktop application from start to end: set-up, the command registry, the
// embedded front end, the build's configuration, the browser broker's start,
// quit signals and shutdown.

#include "app/startup/desktop_application.hpp"

#pragma once
// Where the desktop file commands may act and how they fail.

#include "files/desktop/desktop_file_errors.hpp"
#include "files/desktop/desktop_paths.hpp"

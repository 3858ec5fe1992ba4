#pragma once
// Trying a run's work out before it is applied: the shell, the development
// server command and the static page of a preview.

#include "runs/preview/preview_dev_server.hpp"
#include "runs/preview/preview_page.hpp"
#include "runs/preview/preview_terminal.hpp"

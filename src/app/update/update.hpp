#pragma once
// Finding, checking and installing a newer release: the update service's
// answers and minisign signatures.

#include "app/update/desktop_update.hpp"

#pragma once
// Claude and Codex usage limits and the application's and its terminals'
// resource use.

#include "account/usage/account_services.hpp"

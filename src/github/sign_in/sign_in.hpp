#pragma once
// The client status and the device sign-in of `gh`: its run, its state and the
// one-time code read from its output.

#include "github/sign_in/sign_in_state.hpp"

#pragma once
// The Git panel: status, diff, initialise, stage, commit, pull and push, the
// Git facts of a workspace summary and the JSON of its answers.

#include "git/panel/git_probe.hpp"

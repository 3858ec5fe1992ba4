#pragma once
// What the GitHub features share: the one host, JSON between the application
// and `gh`, the workspace a command names and why a `gh` call failed.

#include "github/common/gh_json.hpp"
#include "github/common/github_host.hpp"
#include "github/common/integration_workspace.hpp"
#include "github/common/sync_failure.hpp"

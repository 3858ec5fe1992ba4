#pragma once
// Every Git command line of the application, how a Git operation fails, and the
// private temporary folders of snapshot and patch work.

#include "git/common/git_error.hpp"
#include "git/common/git_runner.hpp"
#include "git/common/temporary_folders.hpp"

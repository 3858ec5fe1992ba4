#pragma once
// What every language-server command shares: its failures and answers, paths,
// URIs and containment, the protocol's records, the requests of the commands,
// the workspace lookup and saturating counters.

#include "lsp/common/command_answers.hpp"
#include "lsp/common/lsp_error.hpp"
#include "lsp/common/lsp_paths.hpp"
#include "lsp/common/lsp_records.hpp"
#include "lsp/common/path_checks.hpp"
#include "lsp/common/request_records.hpp"
#include "lsp/common/saturating_add.hpp"
#include "lsp/common/workspace_lookup.hpp"

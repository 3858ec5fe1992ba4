#pragma once
// Open documents kept in step with their server within their budgets, and the
// feature requests, their commands and results.

#include "lsp/features/document_bytes.hpp"
#include "lsp/features/document_sync.hpp"
#include "lsp/features/feature_commands.hpp"
#include "lsp/features/feature_requests.hpp"
#include "lsp/features/feature_results.hpp"

#pragma once
// A thread on the Codex application server: its client, messages, runtime and
// the user's own Codex configuration.

#include "thread_runtime/codex/codex_client.hpp"
#include "thread_runtime/codex/codex_messages.hpp"

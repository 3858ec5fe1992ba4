#pragma once
// The agents that run one process per message: the runtime, each turn's launch
// for Claude Code, OpenCode and the command-line agents, its process, the
// resolution of its program and the lines of its output.

#include "thread_runtime/per_turn/line_reader.hpp"

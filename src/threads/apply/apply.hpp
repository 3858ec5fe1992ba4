#pragma once
// Bringing a thread's changes into its workspace and taking them back: apply,
// its paths and records, rebase, revert, undo and their answer.

#include "threads/apply/thread_apply.hpp"
#include "threads/apply/thread_undo.hpp"

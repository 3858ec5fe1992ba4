#pragma once
// A thread's own worktree: its creation, the prompt its agent receives, the
// review of its changes and its files in the editor.

#include "threads/worktree/thread_creation.hpp"
#include "threads/worktree/thread_files.hpp"
#include "threads/worktree/thread_prompt.hpp"
#include "threads/worktree/thread_review.hpp"

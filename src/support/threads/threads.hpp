#pragma once
// Threads and their hand-overs: the runtime's pools, owned threads and their
// names, queues, channels, keyed locks, waitable flags and the bounded line
// reader.

#include "support/threads/bounded_line_reader.hpp"
#include "support/threads/bounded_queue.hpp"
#include "support/threads/channel.hpp"
#include "support/threads/keyed_locks.hpp"
#include "support/threads/owned_thread.hpp"
#include "support/threads/owned_threads.hpp"
#include "support/threads/runtime.hpp"
#include "support/threads/thread_name.hpp"
#include "support/threads/waitable_flag.hpp"

#pragma once
// The runtime behind each live workspace thread: its services, its dedicated
// thread, what the commands tell it, the reload of its capabilities, its own
// folders and its browser bridge.

#include "thread_runtime/services/capability_reload.hpp"
#include "thread_runtime/services/thread_services.hpp"

#pragma once
// What an agent reports turned into thread events: their payloads, the mapping,
// the stream not yet stored and the one road that stores them.

#include "thread_runtime/events/event_payloads.hpp"
#include "thread_runtime/events/thread_event_recording.hpp"
#include "thread_runtime/events/thread_event_stream.hpp"

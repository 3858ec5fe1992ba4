#pragma once
// The phone-facing TLS front: its identity and secrets, the addresses it
// listens on, one request and its answer, the router and the device-
// authenticated handlers.

#include "companion/server/private_addresses.hpp"

#pragma once
// Bytes, texts and UUIDs from the kernel's secure random source.

#include "support/random/random_text.hpp"
#include "support/random/uuid.hpp"

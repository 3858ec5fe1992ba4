#pragma once
// Pairing phones: the companion service with its pairing windows and shared
// state, pairing links and codes, paired-device records, the pairing route and
// what the companion commands answer.

#include "companion/pairing/companion_service.hpp"

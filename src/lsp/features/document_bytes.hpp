#pragma once
// The budgets of open document texts: per session, and one count shared by
// every session that only atomic operations move.

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace brindlemoor::lsp {

inline constexpr std::uint64_t session_document_bytes_limit = 33'554'432;
inline constexpr std::uint64_t global_document_bytes_limit = 134'217'728;

// Reserves `bytes` of the shared count, or refuses without changing it.
inline bool reserve_document_bytes(std::atomic<std::uint64_t>& counter, std::uint64_t bytes) {
  auto current = counter.load();
  while (true) {
    if (bytes > global_document_bytes_limit || current > global_document_bytes_limit - bytes) return false;
    if (counter.compare_exchange_weak(current, current + bytes)) return true;
  }
}

// Gives `bytes` back, never below nothing.
inline void release_document_bytes(std::atomic<std::uint64_t>& counter, std::uint64_t bytes) {
  auto current = counter.load();
  while (!counter.compare_exchange_weak(current, current - std::min(current, bytes))) {
  }
}

}  // namespace brindlemoor::lsp

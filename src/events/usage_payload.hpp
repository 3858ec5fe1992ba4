#pragma once
// Token counts and cost read out of the usage reports of any agent program,
// whatever the keys are called and however deep they sit.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/json/json_reader.hpp"

namespace brindlemoor::events {

using UsageKeyNames = std::span<const std::string_view>;

// Sums of a walk over a usage value. Counters saturate at the 64-bit bounds.
struct UsageTotals {
  struct Counter {
    std::int64_t sum = 0;
    bool set = false;
    void add(std::int64_t value);
  };
  Counter input, output, cached, reasoning, cache_read, cache_creation;
  double cost = 0;
  bool cost_set = false;
};

// The quantities found in a usage value; a quantity not found is left out,
// so that the value's own member of that name stays.
struct UsageFigures {
  std::optional<std::int64_t> input_tokens = std::nullopt;
  std::optional<std::int64_t> output_tokens = std::nullopt;
  std::optional<std::int64_t> cached_tokens = std::nullopt;
  std::optional<std::int64_t> reasoning_tokens = std::nullopt;
  std::optional<double> cost_usd = std::nullopt;
  bool operator==(const UsageFigures&) const = default;
};
const support::RecordReader<UsageFigures>& record_reader(support::Tag<UsageFigures>);

// A usage report that is not an object, kept whole.
struct ProviderUsage {
  nlohmann::json provider;
  bool operator==(const ProviderUsage&) const = default;
};
const support::RecordReader<ProviderUsage>& record_reader(support::Tag<ProviderUsage>);

// The usage value (a non-object is wrapped as {"provider": value}) with
// "inputTokens", "outputTokens", "cachedTokens", "reasoningTokens" and
// "costUsd" set for the quantities found; every other member is kept.
nlohmann::json normalize_structured_payload(const nlohmann::json& usage);

void walk_structured_payload(const nlohmann::json& value, UsageTotals& totals);

// The first integer entry, in key order, whose normalised key is one of the names.
std::optional<std::int64_t> find_integer_by_normalized_key(const nlohmann::json& value, UsageKeyNames names);

// The value itself, then its "usage", "stats", "tokens" and "result" members
// (and each one's "tokens").
std::optional<std::int64_t> find_usage_integer(const nlohmann::json& value, UsageKeyNames names);

// The first finite, non-negative number under a cost key.
std::optional<double> find_usage_cost(const nlohmann::json& value);

}  // namespace brindlemoor::events

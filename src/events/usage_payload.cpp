#include "events/usage_payload.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "agent_output/credential_keys.hpp"
#include "agent_output/json_operations.hpp"
#include "support/numbers/saturating_add.hpp"

namespace brindlemoor::events {

using agent_output::json_member;
using agent_output::json_value_as_integer;
using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 5> input_names{"inputtokens", "inputtokencount", "prompttokens", "input",
                                                      "prompt"};
constexpr std::array<std::string_view, 5> output_names{"outputtokens", "outputtokencount", "completiontokens", "output",
                                                       "completion"};
constexpr std::array<std::string_view, 3> cached_names{"cached", "cachedtokens", "cachedtokencount"};
constexpr std::array<std::string_view, 4> reasoning_names{"reasoningtokens", "reasoningtokencount", "thinkingtokens",
                                                          "reasoning"};
constexpr std::array<std::string_view, 3> cache_read_names{"cacheread", "cachereadtokens", "cachereadinputtokens"};
constexpr std::array<std::string_view, 3> cache_creation_names{"cachecreation", "cachecreationtokens",
                                                               "cachecreationinputtokens"};
constexpr std::array<std::string_view, 6> cost_names{"costusd", "costus", "totalcostusd", "totalcost", "cost", "price"};

bool is_one_of(std::string_view key, UsageKeyNames names) { return std::ranges::find(names, key) != names.end(); }

std::optional<double> as_cost(const json& value) {
  if (!value.is_number()) return std::nullopt;
  const double cost = value.get<double>();
  if (!std::isfinite(cost) || cost < 0) return std::nullopt;
  return cost;
}

using support::saturating_add;

}  // namespace

void UsageTotals::Counter::add(std::int64_t value) {
  sum = saturating_add(sum, value);
  set = true;
}

std::optional<std::int64_t> find_integer_by_normalized_key(const json& value, UsageKeyNames names) {
  if (!value.is_object()) return std::nullopt;
  for (auto entry = value.begin(); entry != value.end(); ++entry) {
    if (!is_one_of(agent_output::normalize_payload_key(entry.key()), names)) continue;
    if (auto integer = json_value_as_integer(*entry)) return integer;
  }
  return std::nullopt;
}

std::optional<std::int64_t> find_usage_integer(const json& value, UsageKeyNames names) {
  if (auto found = find_integer_by_normalized_key(value, names)) return found;
  for (const std::string_view key : {"usage", "stats", "tokens", "result"}) {
    const json* nested = json_member(value, key);
    if (nested == nullptr) continue;
    if (auto found = find_integer_by_normalized_key(*nested, names)) return found;
    if (const json* tokens = json_member(*nested, "tokens")) {
      if (auto found = find_integer_by_normalized_key(*tokens, names)) return found;
    }
  }
  return std::nullopt;
}

std::optional<double> find_usage_cost(const json& value) {
  if (!value.is_object()) return std::nullopt;
  for (auto entry = value.begin(); entry != value.end(); ++entry) {
    if (!is_one_of(agent_output::normalize_payload_key(entry.key()), cost_names)) continue;
    if (auto cost = as_cost(*entry)) return cost;
  }
  return std::nullopt;
}

void walk_structured_payload(const json& value, UsageTotals& totals) {
  if (value.is_array()) {
    for (const auto& element : value) walk_structured_payload(element, totals);
    return;
  }
  if (!value.is_object()) return;
  const std::pair<UsageKeyNames, UsageTotals::Counter*> counters[] = {
      {input_names, &totals.input},           {output_names, &totals.output},
      {cached_names, &totals.cached},         {reasoning_names, &totals.reasoning},
      {cache_read_names, &totals.cache_read}, {cache_creation_names, &totals.cache_creation},
  };
  for (auto entry = value.begin(); entry != value.end(); ++entry) {
    const auto key = agent_output::normalize_payload_key(entry.key());
    if (auto integer = json_value_as_integer(*entry)) {
      for (const auto& [names, counter] : counters) {
        if (is_one_of(key, names)) counter->add(*integer);
      }
    }
    if (is_one_of(key, cost_names)) {
      if (auto cost = as_cost(*entry)) {
        totals.cost += *cost;
        totals.cost_set = true;
      }
    }
    walk_structured_payload(*entry, totals);
  }
}

const support::RecordReader<UsageFigures>& record_reader(support::Tag<UsageFigures>) {
  using R = UsageFigures;
  using support::field;
  using support::left_out_when_none;
  static const support::RecordReader<R> reader("UsageFigures", support::UnknownKeys::ignore,
                                               {left_out_when_none(field("inputTokens", &R::input_tokens)),
                                                left_out_when_none(field("outputTokens", &R::output_tokens)),
                                                left_out_when_none(field("cachedTokens", &R::cached_tokens)),
                                                left_out_when_none(field("reasoningTokens", &R::reasoning_tokens)),
                                                left_out_when_none(field("costUsd", &R::cost_usd))});
  return reader;
}

const support::RecordReader<ProviderUsage>& record_reader(support::Tag<ProviderUsage>) {
  static const support::RecordReader<ProviderUsage> reader("ProviderUsage", support::UnknownKeys::ignore,
                                                           {support::field("provider", &ProviderUsage::provider)});
  return reader;
}

json normalize_structured_payload(const json& usage) {
  json payload = usage.is_object() ? usage : support::write_record<json>(ProviderUsage{.provider = usage});
  UsageTotals totals;
  walk_structured_payload(payload, totals);

  auto from_walk = [](const UsageTotals::Counter& counter) {
    return counter.set ? std::optional(counter.sum) : std::nullopt;
  };
  auto cached = find_usage_integer(payload, cached_names);
  if (!cached) cached = from_walk(totals.cached);
  if (!cached && (totals.cache_read.set || totals.cache_creation.set)) {
    cached = saturating_add(totals.cache_read.sum, totals.cache_creation.sum);
  }
  auto cost = find_usage_cost(payload);
  for (const std::string_view key : {"usage", "stats", "result"}) {
    if (cost) break;
    if (const json* nested = json_member(payload, key)) cost = find_usage_cost(*nested);
  }
  if (!cost && totals.cost_set) cost = totals.cost;
  auto input = find_usage_integer(payload, input_names);
  if (!input) input = from_walk(totals.input);
  auto output = find_usage_integer(payload, output_names);
  if (!output) output = from_walk(totals.output);
  auto reasoning = find_usage_integer(payload, reasoning_names);
  if (!reasoning) reasoning = from_walk(totals.reasoning);

  if (cost && !std::isfinite(*cost)) cost.reset();
  payload.update(support::write_record<json>(UsageFigures{.input_tokens = input,
                                                          .output_tokens = output,
                                                          .cached_tokens = cached,
                                                          .reasoning_tokens = reasoning,
                                                          .cost_usd = cost}));
  return payload;
}

}  // namespace brindlemoor::events

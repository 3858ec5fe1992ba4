#include "ipc/command_binder.hpp"

#include <fmt/format.h>

namespace brindlemoor::ipc {

Answer to_answer(CommandOutcome&& outcome) {
  if (outcome) return Answer{true, std::move(outcome->text)};
  return Answer{false, failure_json(outcome.error())};
}

std::expected<const nlohmann::json*, std::string> payload_member(const Invocation& invocation, std::string_view key,
                                                                 bool required) {
  if (std::holds_alternative<RawBytes>(invocation.arguments)) {
    return std::unexpected(bytes_payload_reason(invocation.command, key));
  }
  const auto& arguments = std::get<nlohmann::json>(invocation.arguments);
  if (arguments.is_object()) {
    if (auto it = arguments.find(key); it != arguments.end()) return &*it;
  }
  if (required) return std::unexpected(missing_key_reason(invocation.command, key));
  return nullptr;
}

namespace detail {

void binding_mismatch(std::string_view command, std::size_t position, std::string_view why) {
  fmt::print(stderr, "command {}: argument {} does not match the catalogue: {}\n", command, position, why);
  std::abort();
}

namespace {

PlainFailure argument_failure(const Invocation& invocation, std::string_view key, std::string_view reason) {
  return PlainFailure{invalid_args_text(key, invocation.command, reason)};
}

}  // namespace

std::expected<std::string, PlainFailure> read_text_argument(const Invocation& invocation, std::string_view key) {
  auto member = payload_member(invocation, key, true);
  if (!member) return std::unexpected(argument_failure(invocation, key, member.error()));
  std::string text;
  if (auto read = support::detail::read_value(**member, text); !read) {
    return std::unexpected(argument_failure(invocation, key, read.error()));
  }
  return text;
}

std::expected<std::optional<std::vector<std::uint32_t>>, PlainFailure> read_list_argument(const Invocation& invocation,
                                                                                          std::string_view key) {
  auto member = payload_member(invocation, key, false);
  if (!member) return std::unexpected(argument_failure(invocation, key, member.error()));
  std::optional<std::vector<std::uint32_t>> list;
  if (*member == nullptr) return list;
  if (auto read = support::detail::read_value(**member, list); !read) {
    return std::unexpected(argument_failure(invocation, key, read.error()));
  }
  return list;
}

std::expected<nlohmann::json, PlainFailure> read_json_argument(const Invocation& invocation, std::string_view key) {
  auto member = payload_member(invocation, key, true);
  if (!member) return std::unexpected(argument_failure(invocation, key, member.error()));
  return **member;
}

}  // namespace detail
}  // namespace brindlemoor::ipc

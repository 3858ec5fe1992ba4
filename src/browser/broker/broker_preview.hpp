#pragma once
// The broker's "/preview/<session>/<preview token>/<path>" route: a browser
// view loads a session's files from its root folder, never a file outside
// it and never one whose name suggests it holds secrets.

#include "browser/broker/browser_broker.hpp"
#include "platform/http_server/http_message.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::browser {

inline constexpr std::uint64_t max_preview_file_bytes = 16'777'216;

// Whether any component of the path (either separator) names a file that
// typically holds secrets. A component is read as Windows reads it: up to
// its first colon, without trailing dots and spaces, in any letter case.
bool is_sensitive_preview_path(std::string_view path);

// The segments after the token, percent-decoded and joined with "/"; none
// when one of them is not UTF-8 once decoded.
std::optional<std::string> decode_preview_path_segments(const std::vector<std::string>& segments);

// The file `name` denotes inside `root`; `not_found` for a sensitive name
// or a path that leaves the root.
std::expected<std::filesystem::path, BrokerError> resolve_preview_file(const std::filesystem::path& root,
                                                                       std::string_view name);

// By the extension, letter case ignored.
std::string_view preview_content_type(const std::filesystem::path& file);

// The answer to a GET whose raw target begins with "/preview/".
platform::HttpResponse answer_preview_request(const BrowserBroker& registry, const BrokerState& state,
                                              std::string_view target);

}  // namespace brindlemoor::browser

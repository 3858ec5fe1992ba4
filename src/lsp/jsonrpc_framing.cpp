#include "lsp/jsonrpc_framing.hpp"

#include "support/decimal_text.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

#include <fmt/format.h>

#include <limits>

namespace brindlemoor::lsp {
namespace {

constexpr std::string_view header_name = "Content-Length:";
constexpr std::string_view separator = "\r\n\r\n";
// A whole message plus one read of standard output.
constexpr std::size_t held_bytes_limit = lsp_message_limit + 16'384;

constexpr std::string_view invalid_length_text = "language server frame has invalid Content-Length";
constexpr std::string_view too_large_text = "language server message exceeds the 2MiB limit";

// The value of the first Content-Length line of a header block.
std::expected<std::uint64_t, std::string> declared_length(std::string_view headers) {
  if (!support::is_valid_utf8(headers)) return std::unexpected(std::string("language server headers are not UTF-8"));
  std::size_t start = 0;
  while (start <= headers.size()) {
    const auto end = headers.find('\n', start);
    const auto line = headers.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.starts_with(header_name)) {
      const auto value = support::parse_decimal_u64(support::trim_white_space(line.substr(header_name.size())));
      if (!value) break;
      return *value;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::unexpected(std::string(invalid_length_text));
}

}  // namespace

std::expected<std::string, std::string> encode_jsonrpc_message(std::optional<std::uint64_t> id, std::string_view method,
                                                               nlohmann::json params) {
  nlohmann::json envelope = {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
  if (id) envelope["id"] = *id;
  std::string body;
  try {
    body = envelope.dump();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(std::string("language server request could not be encoded"));
  }
  if (body.size() > lsp_message_limit) {
    return std::unexpected(std::string("language server request exceeds the 2MiB limit"));
  }
  return fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body);
}

std::expected<void, std::string> send_to_language_server_writer(LspWriterQueue& queue, std::string frame) {
  switch (queue.try_push(std::move(frame))) {
    case LspWriterQueue::Offer::placed:
      return {};
    case LspWriterQueue::Offer::full:
      return std::unexpected(std::string("language server write queue is unavailable: sending on a full channel"));
    case LspWriterQueue::Offer::closed:
      break;
  }
  return std::unexpected(std::string("language server write queue is unavailable: sending on a closed channel"));
}

std::expected<void, std::string> send_lsp_notification(LspWriterQueue* queue, std::string_view method,
                                                       nlohmann::json params) {
  auto frame = encode_jsonrpc_message(std::nullopt, method, std::move(params));
  if (!frame) return std::unexpected(std::move(frame.error()));
  if (queue == nullptr) return std::unexpected(std::string("language server is unavailable"));
  return send_to_language_server_writer(*queue, std::move(*frame));
}

std::expected<std::uint64_t, std::string> send_lsp_request(LspWriterQueue* queue, std::uint64_t& next_id,
                                                           std::string_view method, nlohmann::json params) {
  const std::uint64_t id = next_id;
  if (next_id != std::numeric_limits<std::uint64_t>::max()) ++next_id;
  auto frame = encode_jsonrpc_message(id, method, std::move(params));
  if (!frame) return std::unexpected(std::move(frame.error()));
  if (queue == nullptr) return std::unexpected(std::string("language server is unavailable"));
  if (auto sent = send_to_language_server_writer(*queue, std::move(*frame)); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  return id;
}

std::expected<std::vector<nlohmann::json>, std::string> LspFrameReader::feed(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > held_bytes_limit) return std::unexpected(std::string(too_large_text));
  buffer_.append(bytes);
  std::vector<nlohmann::json> messages;
  std::size_t consumed = 0;
  while (buffer_.size() - consumed >= separator.size()) {
    const std::string_view rest = std::string_view(buffer_).substr(consumed);
    const auto header_end = rest.find(separator);
    if (header_end == std::string_view::npos) break;
    auto length = declared_length(rest.substr(0, header_end));
    if (!length) return std::unexpected(std::move(length.error()));
    if (*length > lsp_message_limit) return std::unexpected(std::string(too_large_text));
    const std::size_t body_start = header_end + separator.size();
    if (rest.size() - body_start < *length) break;
    const auto body = rest.substr(body_start, *length);
    auto parsed = support::parse_json_document(body, support::DuplicateKeys::keep_last);
    if (!parsed) return std::unexpected(std::string("language server message is invalid JSON"));
    messages.push_back(std::move(parsed->value));
    consumed += body_start + *length;
  }
  buffer_.erase(0, consumed);
  return messages;
}

}  // namespace brindlemoor::lsp

#include <algorithm>
#include <cerrno>

#include <unistd.h>

#include "connectors/common/connector_http_clients.hpp"
#include "connectors/google/google_addresses.hpp"
#include "connectors/youtube/youtube_addresses.hpp"
#include "connectors/youtube/youtube_api_reply.hpp"
#include "connectors/youtube/youtube_tools.hpp"
#include "connectors/youtube/youtube_upload_destination.hpp"
#include "connectors/youtube/youtube_upload_file.hpp"
#include "support/text/ascii_text.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

constexpr std::chrono::seconds upload_timeout{1800};

// The value of the reply's first `location` header.
std::optional<std::string> location_header(const http_client::HttpResponse& reply) {
  for (const auto& [name, value] : reply.headers) {
    if (support::equals_ascii_case_insensitive(name, "location")) return value;
  }
  return std::nullopt;
}

// Reads the open file from its start as the transfer asks for more.
http_client::BodySource file_source(int fd) {
  return [fd](char* buffer, std::size_t capacity) -> std::optional<std::size_t> {
    while (true) {
      const ssize_t got = ::read(fd, buffer, capacity);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::nullopt;
      return static_cast<std::size_t>(got);
    }
  };
}

}  // namespace

ToolResult upload_youtube_video(YouTubeToolContext& context, const json& arguments) {
  auto path = read_text_argument(arguments, "filePath", 4096);
  if (!path) return std::unexpected(std::move(path.error()));
  if (!*path) return tool_failure("A YouTube upload file is required.");
  if ((*path)->find_first_of("\r\n") != std::string::npos) return tool_failure("The YouTube upload path is invalid.");
  auto file = YoutubeUploadFile::open(context.root, **path);
  if (!file) return std::unexpected(std::move(file.error()));

  auto title = read_text_argument(arguments, "title", 100);
  if (!title) return std::unexpected(std::move(title.error()));
  if (!*title || (*title)->empty()) return tool_failure("A YouTube video title is required.");
  auto description = read_text_argument(arguments, "description", 5000);
  if (!description) return std::unexpected(std::move(description.error()));
  auto privacy = read_privacy_argument(arguments);
  if (!privacy) return std::unexpected(std::move(privacy.error()));
  auto category = read_text_argument(arguments, "categoryId", 8);
  if (!category) return std::unexpected(std::move(category.error()));
  if (*category && !(*category)->empty() && !is_decimal_digits(**category))
    return tool_failure("The YouTube category is invalid.");

  const std::string content_type = youtube_upload_content_type(file->real_path());
  auto client = build_youtube_http_client(upload_timeout);
  if (!client) return tool_failure("Brindlemoor could not initialize the YouTube connection.");
  auto token = ensure_youtube_access_token(context);
  if (!token) return std::unexpected(std::move(token.error()));
  auto tags = read_tags_argument(arguments);
  if (!tags) return std::unexpected(std::move(tags.error()));

  const json metadata{{"snippet",
                       {{"title", **title},
                        {"description", description->value_or("")},
                        {"categoryId", category->value_or("22")},
                        {"tags", tags->value_or(json(nullptr))}}},
                      {"status", {{"privacyStatus", privacy->value_or("private")}}}};
  const std::string bearer = "Bearer " + *token;
  const auto session = client->post(
      youtube_address_with_query(youtube_upload_address(), {{"uploadType", "resumable"}, {"part", "snippet,status"}}),
      {{"Authorization", bearer},
       {"X-Upload-Content-Length", std::to_string(file->size())},
       {"X-Upload-Content-Type", content_type},
       {"Content-Type", "application/json"}},
      metadata.dump());
  if (!session) return tool_failure("The YouTube upload could not be initialized.");
  if (session->status < 200 || session->status > 299) return tool_failure("YouTube rejected the upload request.");
  const auto location = location_header(*session);
  if (!location || !is_youtube_upload_destination(*location, google_api_domain())) {
    return tool_failure("YouTube returned an invalid upload destination.");
  }

  const auto sent = client->put_streamed(*location, {{"Authorization", bearer}, {"Content-Type", content_type}},
                                         file->size(), file_source(file->descriptor()));
  return read_youtube_api_reply(sent, "The YouTube upload failed.");
}

}  // namespace brindlemoor::connectors

#include "connectors/remote_plugins/plugin_oauth_url.hpp"

namespace brindlemoor::connectors {
namespace {

std::size_t path_start(std::string_view url) {
  const auto scheme_end = url.find("://");
  const std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const auto slash = url.find_first_of("/?#", authority);
  return slash == std::string_view::npos ? url.size() : slash;
}

}  // namespace

std::string url_origin(std::string_view url) { return std::string(url.substr(0, path_start(url))); }

std::string url_path(std::string_view url) {
  const std::size_t start = path_start(url);
  const auto end = url.find_first_of("?#", start);
  std::string path(url.substr(start, (end == std::string_view::npos ? url.size() : end) - start));
  return path.empty() ? "/" : path;
}

std::string append_query(std::string_view url, std::string_view pairs) {
  const auto fragment = url.find('#');
  const std::string_view head = url.substr(0, fragment);
  const std::string_view tail = fragment == std::string_view::npos ? std::string_view{} : url.substr(fragment);
  std::string out(head);
  const auto query = head.find('?');
  if (query == std::string_view::npos) {
    out += '?';
  } else if (query + 1 < head.size() && head.back() != '&') {
    out += '&';
  }
  out += pairs;
  out += tail;
  return out;
}

}  // namespace brindlemoor::connectors

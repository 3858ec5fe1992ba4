#include "support/libraries/curl_library.hpp"

#include "support/libraries/shared_library.hpp"

namespace brindlemoor::support {
namespace {

// The name every libcurl since 7.16 is installed under.
constexpr const char* curl_soname = "libcurl.so.4";

const CurlLibrary* load_curl_library() {
  static CurlLibrary library;
  SharedLibraryBinder bind(curl_soname);
  bind(library.global_init, "curl_global_init");
  bind(library.easy_init, "curl_easy_init");
  bind(library.easy_cleanup, "curl_easy_cleanup");
  bind(library.easy_reset, "curl_easy_reset");
  bind(library.easy_setopt, "curl_easy_setopt");
  bind(library.easy_getinfo, "curl_easy_getinfo");
  bind(library.easy_perform, "curl_easy_perform");
  bind(library.easy_strerror, "curl_easy_strerror");
  bind(library.slist_append, "curl_slist_append");
  bind(library.slist_free_all, "curl_slist_free_all");
  bind(library.url, "curl_url");
  bind(library.url_cleanup, "curl_url_cleanup");
  bind(library.url_get, "curl_url_get");
  bind(library.url_set, "curl_url_set");
  bind(library.free, "curl_free");
  return bind.complete() ? &library : nullptr;
}

}  // namespace

const CurlLibrary* curl_library() {
  static const CurlLibrary* const loaded = load_curl_library();
  return loaded;
}

}  // namespace brindlemoor::support

#pragma once
// libcurl, loaded the first time a request or an address needs it. Linked
// in, it and the two dozen libraries it brings (TLS, Kerberos, LDAP, SSH...)
// were mapped and relocated at every start of every process of this program,
// most of the time before the first line ran; most sessions never use it.

#include <curl/curl.h>

namespace brindlemoor::support {

struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_free) free;
};

// The library's entry points, loaded once by whichever thread asks first;
// null when it cannot be loaded or lacks one of them.
const CurlLibrary* curl_library();

}  // namespace brindlemoor::support

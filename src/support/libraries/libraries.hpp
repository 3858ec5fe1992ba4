#pragma once
// Libraries loaded on first use: their entry points, and libcurl.

#include "support/libraries/curl_library.hpp"
#include "support/libraries/shared_library.hpp"

#pragma once
// The checks of local model servers: the request, the HTTP side and the
// diagnosis.

#include "account/providers/provider_diagnosis.hpp"
#include "account/providers/provider_http.hpp"

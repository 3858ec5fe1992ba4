#pragma once
// The product account: its configuration, OpenID Connect endpoints and sign-in
// in the browser with its callback, the stored tokens, its web site's API, the
// status the panel shows and its requests.

#include "account/product/account_site.hpp"
#include "account/product/account_status.hpp"
#include "account/product/product_auth_requests.hpp"
#include "account/product/product_auth_service.hpp"
#include "account/product/product_sign_in.hpp"

#pragma once
// Encodings and digests: base64, form and percent encoding, HTML text and
// SHA-256.

#include "support/encoding/base64.hpp"
#include "support/encoding/form_encoding.hpp"
#include "support/encoding/html_text.hpp"
#include "support/encoding/percent_decoding.hpp"
#include "support/encoding/sha256.hpp"

#pragma once
// Text rules: ASCII case, UTF-8, control characters, terminal escape sequences,
// decimal numbers, time texts, byte scans and whole-component path containment.

#include "support/text/ascii_text.hpp"
#include "support/text/byte_blocks.hpp"
#include "support/text/control_characters.hpp"
#include "support/text/decimal_text.hpp"
#include "support/text/path_components.hpp"
#include "support/text/terminal_escapes.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"

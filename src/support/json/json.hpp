#pragma once
// JSON: strict reading of text and stored records, field tables by key or
// position, writing member by member, enumeration words, and the one-id
// request.

#include "support/json/enum_words.hpp"
#include "support/json/json_dump_form.hpp"
#include "support/json/json_objects.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_text.hpp"
#include "support/json/json_text_maps.hpp"
#include "support/json/json_text_writer.hpp"
#include "support/json/single_id_request.hpp"
#include "support/json/stored_records.hpp"
#include "support/json/tag.hpp"

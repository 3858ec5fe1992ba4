#pragma once
// The requests of the commands that open and close the front end's browser
// views. Both refuse undeclared keys.

#include <string>

#include "support/json_reader.hpp"
#include "support/single_id_request.hpp"

namespace brindlemoor::browser {

using BrowserIdRequest = support::SingleIdRequest<"BrowserIdRequest", "id", support::UnknownKeys::refuse>;

struct BrowserUrlRequest {
  std::string id;
  std::string url;
};
const support::RecordReader<BrowserUrlRequest>& record_reader(support::Tag<BrowserUrlRequest>);

}  // namespace brindlemoor::browser

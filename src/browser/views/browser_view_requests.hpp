#pragma once
// The requests of the front end's browser view commands. Each refuses
// undeclared keys and may come as the array of its members in order.

#include <string>

#include "support/json/json_reader.hpp"
#include "support/json/single_id_request.hpp"

namespace brindlemoor::browser {

using BrowserIdRequest = support::SingleIdRequest<"BrowserIdRequest", "id", support::UnknownKeys::refuse>;

struct BrowserUrlRequest {
  std::string id;
  std::string url;
};
const support::RecordReader<BrowserUrlRequest>& record_reader(support::Tag<BrowserUrlRequest>);

struct BrowserDesignModeRequest {
  std::string id;
  bool enabled = false;
};
const support::RecordReader<BrowserDesignModeRequest>& record_reader(support::Tag<BrowserDesignModeRequest>);

struct BrowserActionRequest {
  std::string id;
  std::string action;
};
const support::RecordReader<BrowserActionRequest>& record_reader(support::Tag<BrowserActionRequest>);

// A view's rectangle in the main window, in logical pixels, and whether it shows.
struct BrowserBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool visible = false;
};
const support::RecordReader<BrowserBounds>& record_reader(support::Tag<BrowserBounds>);

struct BrowserBoundsEnvelope {
  std::string id;
  BrowserBounds bounds;
};
const support::RecordReader<BrowserBoundsEnvelope>& record_reader(support::Tag<BrowserBoundsEnvelope>);

}  // namespace brindlemoor::browser

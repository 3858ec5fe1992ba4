#pragma once
// The request records of the shell commands: clipboard text, theme export,
// the interface scale and the answer to the main window's close prompt.

#include "support/json_reader.hpp"

#include <string>

namespace brindlemoor::app {

struct TextRequest {
  std::string text;
};
const support::RecordReader<TextRequest>& record_reader(support::Tag<TextRequest>);

struct ScaleRequest {
  double factor = 0;
};
const support::RecordReader<ScaleRequest>& record_reader(support::Tag<ScaleRequest>);

struct CloseResolutionRequest {
  std::string action;
};
const support::RecordReader<CloseResolutionRequest>& record_reader(support::Tag<CloseResolutionRequest>);

}  // namespace brindlemoor::app

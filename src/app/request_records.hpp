#pragma once
// The request records of the shell commands: clipboard text, theme export,
// the interface scale and the answer to the main window's close prompt.

#include "support/json/json_reader.hpp"

#include <string>

namespace brindlemoor::app {

struct TextRequest {
  std::string text;
  bool operator==(const TextRequest&) const = default;
};
const support::RecordReader<TextRequest>& record_reader(support::Tag<TextRequest>);

struct ScaleRequest {
  double factor = 0;
  bool operator==(const ScaleRequest&) const = default;
};
const support::RecordReader<ScaleRequest>& record_reader(support::Tag<ScaleRequest>);

struct CloseResolutionRequest {
  std::string action;
  bool operator==(const CloseResolutionRequest&) const = default;
};
const support::RecordReader<CloseResolutionRequest>& record_reader(support::Tag<CloseResolutionRequest>);

}  // namespace brindlemoor::app

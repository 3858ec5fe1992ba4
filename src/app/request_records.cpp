#include "app/request_records.hpp"

namespace brindlemoor::app {

using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

namespace {

// The records that hold one text under `key`; only name, key and the rule
// for undeclared keys set them apart.
template <class R>
RecordReader<R> single_text(std::string_view name, std::string_view key, std::string R::*member, UnknownKeys unknown) {
  return RecordReader<R>(name, unknown, {field(key, member)});
}

}  // namespace

const RecordReader<TextRequest>& record_reader(Tag<TextRequest>) {
  static const auto reader = single_text("TextRequest", "text", &TextRequest::text, UnknownKeys::ignore);
  return reader;
}

const RecordReader<ScaleRequest>& record_reader(Tag<ScaleRequest>) {
  static const RecordReader<ScaleRequest> reader("ScaleRequest", UnknownKeys::ignore,
                                                 {field("factor", &ScaleRequest::factor)});
  return reader;
}

const RecordReader<CloseResolutionRequest>& record_reader(Tag<CloseResolutionRequest>) {
  static const auto reader =
      single_text("CloseResolutionRequest", "action", &CloseResolutionRequest::action, UnknownKeys::refuse);
  return reader;
}

}  // namespace brindlemoor::app

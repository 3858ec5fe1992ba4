#include "browser/previews/preview_requests.hpp"

namespace brindlemoor::browser {

using support::field;
using support::UnknownKeys;

const support::RecordReader<PreviewBounds>& record_reader(support::Tag<PreviewBounds>) {
  using R = PreviewBounds;
  static const support::RecordReader<R> reader(
      "PreviewBounds", UnknownKeys::ignore,
      {field("x", &R::x), field("y", &R::y), field("width", &R::width), field("height", &R::height)});
  return reader;
}

const support::RecordReader<CreatePreviewRequest>& record_reader(support::Tag<CreatePreviewRequest>) {
  using R = CreatePreviewRequest;
  static const support::RecordReader<R> reader("CreatePreviewRequest", UnknownKeys::ignore,
                                               {field("id", &R::id), field("url", &R::url), field("bounds", &R::bounds),
                                                field("scale", &R::scale), field("debugPort", &R::debug_port)});
  return reader;
}

const support::RecordReader<UpdatePreviewRequest>& record_reader(support::Tag<UpdatePreviewRequest>) {
  using R = UpdatePreviewRequest;
  static const support::RecordReader<R> reader(
      "UpdatePreviewRequest", UnknownKeys::ignore,
      {field("id", &R::id), field("bounds", &R::bounds), field("scale", &R::scale), field("visible", &R::visible),
       field("focus", &R::focus)});
  return reader;
}

const support::RecordReader<NavigatePreviewRequest>& record_reader(support::Tag<NavigatePreviewRequest>) {
  using R = NavigatePreviewRequest;
  static const support::RecordReader<R> reader("NavigatePreviewRequest", UnknownKeys::ignore,
                                               {field("id", &R::id), field("url", &R::url)});
  return reader;
}

const support::RecordReader<PreviewOperationRequest>& record_reader(support::Tag<PreviewOperationRequest>) {
  using R = PreviewOperationRequest;
  static const support::RecordReader<R> reader(
      "PreviewOperationRequest", UnknownKeys::ignore,
      {field("id", &R::id), field("operation", &R::operation), field("payload", &R::payload)});
  return reader;
}

}  // namespace brindlemoor::browser

#include "browser/views/browser_view_requests.hpp"

namespace brindlemoor::browser {

const support::RecordReader<BrowserUrlRequest>& record_reader(support::Tag<BrowserUrlRequest>) {
  using R = BrowserUrlRequest;
  static const support::RecordReader<R> reader("BrowserUrlRequest", support::UnknownKeys::refuse,
                                               {support::field("id", &R::id), support::field("url", &R::url)});
  return reader;
}

const support::RecordReader<BrowserDesignModeRequest>& record_reader(support::Tag<BrowserDesignModeRequest>) {
  using R = BrowserDesignModeRequest;
  static const support::RecordReader<R> reader("BrowserDesignModeRequest", support::UnknownKeys::refuse,
                                               {support::field("id", &R::id), support::field("enabled", &R::enabled)});
  return reader;
}

const support::RecordReader<BrowserActionRequest>& record_reader(support::Tag<BrowserActionRequest>) {
  using R = BrowserActionRequest;
  static const support::RecordReader<R> reader("BrowserActionRequest", support::UnknownKeys::refuse,
                                               {support::field("id", &R::id), support::field("action", &R::action)});
  return reader;
}

const support::RecordReader<BrowserBounds>& record_reader(support::Tag<BrowserBounds>) {
  using R = BrowserBounds;
  static const support::RecordReader<R> reader(
      "BrowserBounds", support::UnknownKeys::refuse,
      {support::field("x", &R::x), support::field("y", &R::y), support::field("width", &R::width),
       support::field("height", &R::height), support::field("visible", &R::visible)});
  return reader;
}

const support::RecordReader<BrowserBoundsEnvelope>& record_reader(support::Tag<BrowserBoundsEnvelope>) {
  using R = BrowserBoundsEnvelope;
  static const support::RecordReader<R> reader("BrowserBoundsEnvelope", support::UnknownKeys::refuse,
                                               {support::field("id", &R::id), support::field("bounds", &R::bounds)});
  return reader;
}

}  // namespace brindlemoor::browser

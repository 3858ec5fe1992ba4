#include "browser/browser_view_requests.hpp"

namespace brindlemoor::browser {

const support::RecordReader<BrowserUrlRequest>& record_reader(support::Tag<BrowserUrlRequest>) {
  using R = BrowserUrlRequest;
  static const support::RecordReader<R> reader("BrowserUrlRequest", support::UnknownKeys::refuse,
                                               {support::field("id", &R::id), support::field("url", &R::url)});
  return reader;
}

}  // namespace brindlemoor::browser

#include "app/desktop_shell/shell_requests.hpp"

namespace brindlemoor::app {

using support::defaulted_field;
using support::field;
using support::left_out_when_none;
using support::UnknownKeys;

const RecordReader<SaveFilter>& record_reader(Tag<SaveFilter>) {
  static const RecordReader<SaveFilter> reader(
      "SaveFilter", UnknownKeys::ignore,
      {field("name", &SaveFilter::name), field("extensions", &SaveFilter::extensions)});
  return reader;
}

const RecordReader<SaveDialogRequest>& record_reader(Tag<SaveDialogRequest>) {
  using R = SaveDialogRequest;
  static const RecordReader<R> reader("SaveDialogRequest", UnknownKeys::ignore,
                                      {field("title", &R::title), field("defaultName", &R::default_name),
                                       defaulted_field("filters", &R::filters, std::vector<SaveFilter>{})});
  return reader;
}

const RecordReader<PathRequest>& record_reader(Tag<PathRequest>) {
  static const RecordReader<PathRequest> reader("PathRequest", UnknownKeys::ignore,
                                                {field("path", &PathRequest::path)});
  return reader;
}

const RecordReader<UrlRequest>& record_reader(Tag<UrlRequest>) {
  static const RecordReader<UrlRequest> reader("UrlRequest", UnknownKeys::ignore, {field("url", &UrlRequest::url)});
  return reader;
}

const RecordReader<NotificationNavigation>& record_reader(Tag<NotificationNavigation>) {
  using R = NotificationNavigation;
  static const RecordReader<R> reader(
      "NotificationNavigation", UnknownKeys::ignore,
      {field("view", &R::view), left_out_when_none(field("runId", &R::run_id)),
       left_out_when_none(field("taskId", &R::task_id)), left_out_when_none(field("workspaceId", &R::workspace_id)),
       left_out_when_none(field("threadId", &R::thread_id)), left_out_when_none(field("terminalId", &R::terminal_id))});
  return reader;
}

const RecordReader<NotificationRequest>& record_reader(Tag<NotificationRequest>) {
  using R = NotificationRequest;
  static const RecordReader<R> reader(
      "NotificationRequest", UnknownKeys::ignore,
      {field("title", &R::title), field("body", &R::body), field("navigation", &R::navigation)});
  return reader;
}

}  // namespace brindlemoor::app

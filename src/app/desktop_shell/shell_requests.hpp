#pragma once
// The request records of the desktop shell commands that no other command
// shares. Undeclared keys are ignored by all of them.

#include "support/json/json_reader.hpp"

#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::app {

using support::RecordReader;
using support::Tag;

struct SaveFilter {
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(const SaveFilter&) const = default;
};
const RecordReader<SaveFilter>& record_reader(Tag<SaveFilter>);

struct SaveDialogRequest {
  std::string title;
  std::optional<std::string> default_name;  // absent or null: no proposed name
  std::vector<SaveFilter> filters;          // absent: none; null is refused
  bool operator==(const SaveDialogRequest&) const = default;
};
const RecordReader<SaveDialogRequest>& record_reader(Tag<SaveDialogRequest>);

struct PathRequest {
  std::string path;
  bool operator==(const PathRequest&) const = default;
};
const RecordReader<PathRequest>& record_reader(Tag<PathRequest>);

struct UrlRequest {
  std::string url;
  bool operator==(const UrlRequest&) const = default;
};
const RecordReader<UrlRequest>& record_reader(Tag<UrlRequest>);

struct NotificationNavigation {
  std::string view;
  std::optional<std::string> run_id;
  std::optional<std::string> task_id;
  std::optional<std::string> workspace_id;
  std::optional<std::string> thread_id;
  std::optional<std::string> terminal_id;
  bool operator==(const NotificationNavigation&) const = default;
};
// A none is left out of the written form.
const RecordReader<NotificationNavigation>& record_reader(Tag<NotificationNavigation>);

struct NotificationRequest {
  std::string title;
  std::string body;
  std::optional<NotificationNavigation> navigation;  // absent or null: none
  bool operator==(const NotificationRequest&) const = default;
};
const RecordReader<NotificationRequest>& record_reader(Tag<NotificationRequest>);

}  // namespace brindlemoor::app

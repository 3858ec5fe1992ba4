#pragma once
// Saving the black box history that the front end composed: the user picks
// the file in a save dialog and the text is written there unchanged.

#include "files/desktop/desktop_file_errors.hpp"
#include "ipc/command_binder.hpp"
#include "platform/desktop/file_dialogs.hpp"
#include "support/json/json_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brindlemoor::app {

inline constexpr std::size_t max_blackbox_export_bytes = 10'485'760;
inline constexpr std::size_t max_blackbox_export_name_bytes = 255;
inline constexpr std::string_view blackbox_export_fallback_name = "brindlemoor-blackbox-export";
inline constexpr std::string_view blackbox_export_dialog_title = "Export Blackbox history";

enum class BlackboxExportFormat : std::uint8_t { json, markdown };
std::span<const std::string_view> enum_names(support::Tag<BlackboxExportFormat>);

struct SaveBlackboxExportRequest {
  std::string content;
  std::string default_name;
  BlackboxExportFormat format = BlackboxExportFormat::json;
  bool operator==(const SaveBlackboxExportRequest&) const = default;
};
const support::RecordReader<SaveBlackboxExportRequest>& record_reader(support::Tag<SaveBlackboxExportRequest>);

// The dialog's one file-type filter: "JSON" (json) or "Markdown" (md, markdown).
platform::FileTypeFilter blackbox_export_filter(BlackboxExportFormat format);

// The written file's path, or null when the dialog was cancelled. The file
// is replaced whole or not at all.
ipc::CommandOutcome save_blackbox_export(platform::FileDialogs& dialogs, const SaveBlackboxExportRequest& request);

void register_blackbox_export_command(ipc::CommandTable& table);

}  // namespace brindlemoor::app

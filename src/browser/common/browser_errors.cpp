#include "browser/common/browser_errors.hpp"

#include <array>
#include <string>

namespace brindlemoor::browser {
namespace {

struct FailureWords {
  std::string_view code;
  std::string_view sentence;
  std::string_view preview_text;
};

constexpr std::string_view native_code = "browser_native_error";

// In the order of BrowserFailure.
constexpr std::array<FailureWords, 14> failure_words = {{
    {"browser_shutdown", "The browser manager is shutting down.", "preview webview is closed"},
    {"browser_limit", "The browser view limit has been reached.", "preview limit reached"},
    {"browser_busy", "The browser view is busy.", "preview id already exists"},
    {"browser_id_conflict", "The browser identifier is already in use.", "preview id already exists"},
    {"browser_not_found", "The browser surface is no longer available.", "unknown preview id"},
    {"browser_ready_timeout", "The browser surface did not become ready.",
     "preview navigation did not become ready within 15 seconds"},
    {"browser_navigation", "The browser could not be navigated.", "preview navigation could not be started"},
    {"browser_operation_failed", "The browser operation could not be completed.", "preview operation failed"},
    {"invalid_browser_action", "The browser action is not supported.", "unsupported preview operation"},
    {native_code, native_failure::main_window_unavailable, "main webview is unavailable"},
    {native_code, native_failure::surface_not_attached, "preview webview could not be created"},
    {native_code, native_failure::permission_policy_not_installed,
     "WebView2 permission-deny handler could not be installed"},
    {native_code, native_failure::bounds_not_applied, "preview webview bounds could not be set"},
    {"browser_not_found", "The browser surface is no longer available.", "preview webview is closed"},
}};

static_assert(failure_words.size() == static_cast<std::size_t>(BrowserFailure::page_closed) + 1);

const FailureWords& words_of(BrowserFailure failure) {
  const auto index = static_cast<std::size_t>(failure);
  return failure_words[index < failure_words.size() ? index
                                                    : static_cast<std::size_t>(BrowserFailure::operation_failed)];
}

}  // namespace

ipc::CommandError browser_native_error(std::string_view sentence) {
  return {std::string(native_code), std::string(sentence)};
}

ipc::CommandError browser_error(BrowserFailure failure) {
  const auto& words = words_of(failure);
  return {std::string(words.code), std::string(words.sentence)};
}

std::string preview_failure_text(BrowserFailure failure) { return std::string(words_of(failure).preview_text); }

}  // namespace brindlemoor::browser

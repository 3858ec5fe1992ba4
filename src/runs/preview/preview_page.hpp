#pragma once
// The static page of a preview: which HTML file of the worktree to show,
// and its address on the browser broker, which serves the worktree under a
// session of its own once it is registered there.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "browser/broker/broker.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::runs {

enum class PreviewUrlError : std::uint8_t {
  broker_not_running,
  worktree_refused,      // not an existing folder in the data folder's run worktrees
  registration_refused,  // the session id is bound to another folder, or the registry is full
  entry_refused,         // the page does not resolve inside the worktree
};

// Whether `path` names a regular file itself (a link never counts, not even
// one into the root) whose canonical form lies in the canonical `root`.
bool is_file_under_root(const std::filesystem::path& root, const std::filesystem::path& path);

// The page to show, relative with "/" separators: the first "index.html" of
// the ranked candidate folders, else the first changed ".html" file (any
// letter case) lying directly in a candidate folder, in candidate order.
std::optional<std::string> find_preview_html_entry(std::string_view folder, std::span<const std::string> changed_paths,
                                                   std::string_view prompt);

// Each "/"-separated segment percent-encoded: control bytes, DEL, every byte
// of a non-ASCII character and the characters space " # % & / : ; < = > ?
// @ [ \ ] ^ ` { | }.
std::string encode_preview_entry_path(std::string_view entry);

// Registers the worktree under `session` with the running broker (again is
// harmless) and gives "http://127.0.0.1:<port>/preview/<session>/<preview
// token>/<entry>". A failure after the registration leaves it in place.
std::expected<std::string, PreviewUrlError> register_preview_and_build_url(browser::BrowserBroker& broker,
                                                                           const support::Uuid& session,
                                                                           const std::filesystem::path& folder,
                                                                           std::string_view entry);

}  // namespace brindlemoor::runs

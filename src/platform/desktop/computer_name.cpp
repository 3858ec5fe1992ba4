#include "platform/desktop/computer_name.hpp"

#include "support/text/utf8.hpp"

#include <array>
#include <cstdlib>

#include <unistd.h>

namespace brindlemoor::platform {
namespace {

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !support::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> computer_name() {
  // Linux seldom exports either variable, so the host name usually answers.
  if (auto name = environment_text("COMPUTERNAME")) return name;
  if (auto name = environment_text("HOSTNAME")) return name;
  std::array<char, 256> host{};
  if (::gethostname(host.data(), host.size() - 1) != 0) return std::nullopt;
  std::string name(host.data());
  if (!support::is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace brindlemoor::platform

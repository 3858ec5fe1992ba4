#pragma once
// The services behind the phone's routes. Set-up installs those that exist;
// a slot left empty is answered as unavailable by its route. A service is
// called on the blocking pool the companion was given (several phone
// requests at once), else on its dispatcher thread, one request at a time.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::companion {

using CompanionServiceResult = std::expected<nlohmann::json, std::string>;

struct CompanionServices {
  // (operation, identifier, request object): the personal agents and groups.
  std::function<CompanionServiceResult(std::string_view, std::string_view, const nlohmann::json&)> agents;
  std::function<CompanionServiceResult()> snapshot;
  std::function<CompanionServiceResult(const std::string&)> task_detail;
  std::function<CompanionServiceResult(const std::string&)> terminal_detail;
  std::function<CompanionServiceResult(const std::string&)> team_run_view;
  std::function<CompanionServiceResult(const std::string&)> thread_view;
  // (thread id, message)
  std::function<CompanionServiceResult(const std::string&, const std::string&)> thread_message;
  std::function<CompanionServiceResult(const std::string&)> plan_approval;
  // (run id, feedback)
  std::function<CompanionServiceResult(const std::string&, const std::string&)> plan_revision;
  // (terminal id, text)
  std::function<CompanionServiceResult(const std::string&, const std::string&)> terminal_input;
};

}  // namespace brindlemoor::companion

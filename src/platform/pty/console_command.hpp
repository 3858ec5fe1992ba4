#pragma once
// A program to start in a pseudo terminal: its argument vector, its complete
// environment and the folder it starts in.
//
// Variable names are compared exactly, as Linux programs compare them; the
// environment starts as a copy of this process's own.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::platform {

class ConsoleCommand {
 public:
  // Arguments [program] over the base environment, no working folder.
  explicit ConsoleCommand(std::string program);

  void add_argument(std::string argument) { arguments_.push_back(std::move(argument)); }
  void set_working_folder(std::string folder) { working_folder_ = std::move(folder); }
  void set_environment_value(const std::string& name, std::string value) { environment_[name] = std::move(value); }
  void remove_environment_value(const std::string& name) { environment_.erase(name); }
  std::optional<std::string> environment_value(const std::string& name) const;

  // The first is the program; an empty list means the system shell.
  const std::vector<std::string>& arguments() const { return arguments_; }
  const std::optional<std::string>& working_folder() const { return working_folder_; }
  // The whole environment of the new process, ordered by name.
  const std::map<std::string, std::string>& environment() const { return environment_; }

 private:
  std::vector<std::string> arguments_;
  std::optional<std::string> working_folder_;
  std::map<std::string, std::string> environment_;
};

// This process's environment, read afresh: each entry split at the first "="
// after its first character; an entry without one is skipped, and of two
// entries with one name the later wins.
std::map<std::string, std::string> read_base_environment();

// The program to execute: /bin/sh for an empty list; a program holding "/" as
// given; otherwise the first executable file of that name in the absolute
// folders of the command's PATH, or the name as given when none holds it.
std::filesystem::path resolve_program_path(const ConsoleCommand& command);

// The working folder when it names an existing folder, else the command's
// HOME when that does, else none (the process's own folder is inherited). A
// relative choice is taken from this process's current folder.
std::optional<std::filesystem::path> choose_working_folder(const ConsoleCommand& command);

}  // namespace brindlemoor::platform

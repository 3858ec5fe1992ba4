#pragma once
// Reads the layer file and finds every include and link line of src/ that
// reaches a folder listed above its own; finds where each command is bound.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brindlemoor::layers {

// The folders of the layer file, bottom to top; comments and blank lines skipped.
std::vector<std::string> read_layer_file(const std::filesystem::path& file);

// One line per breach, "<file>:<line>: <folder> includes <other>, which is
// listed above it" (or "links"), in file order. `source` is the src/ folder.
std::vector<std::string> find_upward_edges(const std::filesystem::path& source,
                                           const std::vector<std::string>& layers);

// The same inside one folder whose subfolders are rooms in an order of their
// own (`<folder>/rooms.txt`): an include of "<folder>/<room>/…" by a file of a
// room listed below it is a breach. `source` is the src/ folder.
std::vector<std::string> find_upward_room_edges(const std::filesystem::path& source, const std::string& folder,
                                                const std::vector<std::string>& rooms);

// Each command name bound in src/ (a `bind("<name>"` call of a command
// binder), with the folders whose sources bind it, sorted.
std::map<std::string, std::vector<std::string>> find_bound_commands(const std::filesystem::path& source);

}  // namespace brindlemoor::layers

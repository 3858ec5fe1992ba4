#include "layers/layer_rules.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <fmt/core.h>

namespace brindlemoor::layers {
namespace fs = std::filesystem;

std::vector<std::string> read_layer_file(const fs::path& file) {
  std::vector<std::string> layers;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    layers.push_back(line);
  }
  return layers;
}

namespace {

// Include lines name a folder by the first component of a quoted path; link
// lines name a folder's library as bm_<folder>.
const std::regex include_line(R"(^\s*#\s*include\s+"([a-z_0-9]+)/)");
const std::regex library_name(R"(\bbm_([a-z_0-9]+)\b)");

void check_file(const fs::path& file, const std::string& folder, const std::map<std::string, std::size_t>& rank,
                const std::regex& included_folder, std::vector<std::string>& breaches) {
  const bool is_build_file = file.filename() == "CMakeLists.txt";
  const auto own = rank.at(folder);
  std::ifstream in(file);
  std::size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    auto report = [&](const std::string& other, std::string_view verb) {
      auto it = rank.find(other);
      if (it == rank.end() || it->second <= own) return;
      breaches.push_back(fmt::format("{}:{}: {} {} {}, which is listed above it", file.generic_string(), number,
                                     folder, verb, other));
    };
    if (is_build_file) {
      for (std::sregex_iterator it(line.begin(), line.end(), library_name), end; it != end; ++it) {
        report((*it)[1].str(), "links");
      }
    } else if (std::smatch match; std::regex_search(line, match, included_folder)) {
      report(match[1].str(), "includes");
    }
  }
}

}  // namespace

namespace {

// Every source and build file below a listed folder of `root`, each checked
// against the folders its lines name through `included_folder`.
std::vector<std::string> find_upward_edges_below(const fs::path& root, const std::vector<std::string>& layers,
                                                 const std::regex& included_folder) {
  std::map<std::string, std::size_t> rank;
  for (std::size_t i = 0; i < layers.size(); ++i) rank.emplace(layers[i], i);
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto relative = entry.path().lexically_relative(root);
    if (std::distance(relative.begin(), relative.end()) < 2 || !rank.contains(relative.begin()->string())) continue;
    const auto extension = entry.path().extension();
    if (extension == ".cpp" || extension == ".hpp" || entry.path().filename() == "CMakeLists.txt") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> breaches;
  for (const auto& file : files) {
    check_file(file, file.lexically_relative(root).begin()->string(), rank, included_folder, breaches);
  }
  return breaches;
}

}  // namespace

std::vector<std::string> find_upward_edges(const fs::path& source, const std::vector<std::string>& layers) {
  return find_upward_edges_below(source, layers, include_line);
}

std::vector<std::string> find_upward_room_edges(const fs::path& source, const std::string& folder,
                                                const std::vector<std::string>& rooms) {
  const std::regex included_room(fmt::format(R"(^\s*#\s*include\s+"{}/([a-z_0-9]+)/)", folder));
  return find_upward_edges_below(source / folder, rooms, included_room);
}

std::map<std::string, std::vector<std::string>> find_bound_commands(const fs::path& source) {
  // The binders are named bind, bind_check and so on; the name is the first argument.
  static const std::regex binding(R"re(\b[a-z_]*bind[a-z_]*\(\s*"([a-z_]+)")re");
  std::map<std::string, std::set<std::string>> folders;
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
    const auto relative = entry.path().lexically_relative(source);
    if (std::distance(relative.begin(), relative.end()) < 2) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    for (std::sregex_iterator it(content.begin(), content.end(), binding), end; it != end; ++it) {
      folders[(*it)[1].str()].insert(relative.begin()->string());
    }
  }
  std::map<std::string, std::vector<std::string>> bound;
  for (auto& [name, owners] : folders) bound.emplace(name, std::vector<std::string>(owners.begin(), owners.end()));
  return bound;
}

}  // namespace brindlemoor::layers

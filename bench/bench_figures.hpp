#pragma once
// How every benchmark reports: the median of its rounds with their spread
// (the lowest and highest round), beside the goal it is held to. Rounds are
// interleaved by the callers, so a busy machine slows both sides alike.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench {

struct Spread {
  explicit Spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty()) return;
    median = values[values.size() / 2];
    low = values.front();
    high = values.back();
    rounds = values.size();
  }
  double median = 0;
  double low = 0;
  double high = 0;
  std::size_t rounds = 0;
};

inline void print_figure(const std::string& label, const Spread& s, const char* unit, const std::string& goal) {
  std::printf("  %-44s median %10.3f %-3s (spread %.3f..%.3f, %zu rounds)  %s\n", label.c_str(), s.median, unit,
              s.low, s.high, s.rounds, goal.c_str());
}

// The figure, then its ratio of medians to the reference against the goal.
inline void print_ratio(const std::string& label, const Spread& s, const Spread& reference, const char* unit,
                        double goal_ratio) {
  const double ratio = s.median / reference.median;
  char goal[96];
  std::snprintf(goal, sizeof goal, "ratio %.2f (goal: at most %.2f) %s", ratio, goal_ratio,
                ratio <= goal_ratio ? "met" : "NOT MET");
  print_figure(label, s, unit, goal);
}

// A figure against an absolute goal: at most `most` (or at least, when `at_least`).
inline void print_goal(const std::string& label, const Spread& s, const char* unit, double bound, bool at_least = false) {
  const bool met = at_least ? s.median >= bound : s.median <= bound;
  char goal[96];
  std::snprintf(goal, sizeof goal, "(goal: at %s %.3f %s) %s", at_least ? "least" : "most", bound, unit,
                met ? "met" : "NOT MET");
  print_figure(label, s, unit, goal);
}

// A folder for data files on the disk the build lies on, next to the
// benchmark program: not a memory file system, whose writes and flushes
// cost nothing and would hide what a user's data folder costs.
inline std::filesystem::path disk_folder(const std::string& name) {
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  const auto base = error ? std::filesystem::current_path() : program.parent_path();
  auto folder = base / "bench-data" / (name + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace bench

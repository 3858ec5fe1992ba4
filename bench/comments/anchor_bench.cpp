// A comment anchor re-located in a generated source file of 50,000 lines
// (the most the editor searches) after lines were inserted above it, as the
// editor does for every listed thread after a save. Side by side, medians of
// interleaved rounds with their spread:
//   (a) the re-location: lines split, the prefix table built, context
//       matches found and candidates scored;
//   (b) the baseline: the same content split into lines and its per-line
//       hashes taken once, the least any re-location must do.
// Goals: (a) within 50 ms, and at most 4 times (b).
//
// usage: anchor_bench [rounds]

#include "../bench_figures.hpp"
#include "comments/anchor_fingerprints.hpp"
#include "comments/anchor_location.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

using namespace brindlemoor;
using Clock = std::chrono::steady_clock;

constexpr std::size_t file_lines = 50'000;
// "    scaled + 1" and "}" of one function: the shared lines between its own
// signature above and the next function's below.
constexpr std::size_t commented_line = 30'003;

// Lines that look like code: six to a function, half of them (the body's
// last line, braces, blank lines) repeated all through the file, so that
// the byte counts of many blocks agree and their fingerprints are taken.
std::vector<std::string> generated_file(std::size_t lines, std::size_t shift) {
  std::vector<std::string> out;
  out.reserve(lines);
  for (std::size_t i = 0; i < shift; ++i) out.push_back(fmt::format("// inserted {}", i));
  for (std::size_t i = 0; out.size() < lines; ++i) {
    switch (i % 6) {
      case 0:
        out.push_back(fmt::format("fn item_{}(value: u32) -> u32 {{", i / 6));
        break;
      case 1:
        out.push_back(fmt::format("    let scaled = value * {};", i % 97));
        break;
      case 2:
        out.push_back("    scaled + 1");
        break;
      case 3:
        out.push_back("}");
        break;
      default:
        out.push_back("");
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  const auto before = generated_file(file_lines, 0);
  const auto anchor = comments::build_comment_anchor(
      "src/generated.rs", "revision-1", static_cast<std::int64_t>(before.size()),
      [&](std::uint32_t line) { return before.at(line - 1); }, commented_line, 5, commented_line + 1, 2);
  if (!anchor) {
    std::fprintf(stderr, "anchor: %s\n", anchor.error().c_str());
    return 1;
  }
  const std::string content = joined(generated_file(file_lines - 1, 40));  // the final LF adds the last line

  std::vector<double> relocation;
  std::vector<double> baseline;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    const auto result = comments::relocate_comment_anchor(*anchor, content, "revision-2");
    relocation.push_back(millis_since(start));
    if (result.status != comments::AnchorRelocationStatus::remapped || !result.anchor ||
        result.anchor->start_line != commented_line + 40) {
      std::fprintf(
          stderr, "the anchor was not found where it moved: %s at line %u\n",
          std::string(comments::anchor_relocation_status_texts[static_cast<std::size_t>(result.status)]).c_str(),
          result.anchor ? result.anchor->start_line : 0U);
      return 1;
    }
    start = Clock::now();
    const auto split = comments::split_comment_lines(content);
    const comments::SignatureTable table(split.lines);
    baseline.push_back(millis_since(start));
  }
  std::printf("comment anchor re-located in %zu lines (%d rounds)\n", file_lines, rounds);
  const bench::Spread reference(baseline);
  bench::print_figure("(b) lines split and hashed", reference, "ms", "(the reference)");
  const bench::Spread relocated(relocation);
  bench::print_goal("(a) re-location", relocated, "ms", 50);
  bench::print_ratio("(a) against (b)", relocated, reference, "ms", 4);
  return 0;
}

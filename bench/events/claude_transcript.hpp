#pragma once
// A generated Claude stream-JSON transcript in the mix a real run prints:
// mostly streamed text deltas, some tool calls with results of a few KiB, a
// result line per turn.

#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace bench::claude_transcript {

using nlohmann::json;

inline constexpr std::string_view session = "5f1c2a9e-0d7b-4c55-9a61-3a2f0c7e1b11";

// Words of a plausible answer, cycled so that the text is not one repeat.
inline constexpr std::string_view words[] = {"the",  "file",   "reads", "config", "before", "writing", "tests", "we",
                                             "list", "errors", "in",    "order",  "and",    "then",    "fix",   "it"};

inline std::string text_delta(std::size_t seed) {
  std::string text;
  for (std::size_t i = 0; i < 6; ++i) text += std::string(words[(seed * 7 + i * 3) % std::size(words)]) + " ";
  return text;
}

inline std::string stream_event(const json& event) {
  return json{{"type", "stream_event"},
              {"event", event},
              {"session_id", session},
              {"parent_tool_use_id", nullptr},
              {"uuid", "7d0f3c1a-5b2e-4f6a-8c9d-1e2f3a4b5c03"}}
      .dump();
}

// One turn: a streamed message, two tool calls with their results, a result.
inline void append_turn(std::string& out, std::size_t turn) {
  const std::string message_id = fmt::format("msg_{:06}", turn);
  out +=
      stream_event(
          {{"type", "message_start"},
           {"message", {{"id", message_id}, {"type", "message"}, {"role", "assistant"}, {"content", json::array()}}}}) +
      "\n";
  out += stream_event(
             {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}}) +
         "\n";
  for (std::size_t delta = 0; delta < 120; ++delta) {
    out += stream_event({{"type", "content_block_delta"},
                         {"index", 0},
                         {"delta", {{"type", "text_delta"}, {"text", text_delta(turn * 131 + delta)}}}}) +
           "\n";
  }
  out += stream_event({{"type", "content_block_stop"}, {"index", 0}}) + "\n";
  out += stream_event({{"type", "message_stop"}}) + "\n";
  for (std::size_t call = 0; call < 2; ++call) {
    const std::string id = fmt::format("toolu_{:06}_{}", turn, call);
    out +=
        json{{"type", "assistant"},
             {"message",
              {{"id", message_id},
               {"role", "assistant"},
               {"content", json::array({{{"type", "tool_use"},
                                         {"id", id},
                                         {"name", "Bash"},
                                         {"input", {{"command", fmt::format("grep -rn pattern src/{}", turn)}}}}})}}},
             {"session_id", session}}
            .dump() +
        "\n";
    std::string output;
    while (output.size() < 2048 + (turn % 4) * 1024)
      output += fmt::format("src/file_{}.cpp:{}: {}\n", turn, output.size(), text_delta(turn));
    out += json{{"type", "user"},
                {"message",
                 {{"role", "user"},
                  {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", id}, {"content", output}}})}}},
                {"session_id", session}}
               .dump() +
           "\n";
  }
  out += json{{"type", "result"},
              {"subtype", "success"},
              {"is_error", false},
              {"duration_ms", 1200},
              {"num_turns", turn + 1},
              {"result", "Done."},
              {"session_id", session},
              {"total_cost_usd", 0.0123},
              {"usage", {{"input_tokens", 1200}, {"output_tokens", 340}, {"cache_read_input_tokens", 9000}}}}
             .dump() +
         "\n";
}

inline std::string make_transcript(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 65536);
  for (std::size_t turn = 0; out.size() < bytes; ++turn) append_turn(out, turn);
  return out;
}

}  // namespace bench::claude_transcript

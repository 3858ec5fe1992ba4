#pragma once
// The page's own word that it is ready: an expression, evaluated awaiting
// its promise, that settles once the document has left "loading" (and, when
// a viewport is asked for, has that size within a pixel), on the page's
// readystatechange and resize events.

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

// Settles to the ready state it saw, "interactive" or "complete"; it never
// settles otherwise. Widths and heights in CSS pixels.
std::string page_ready_expression(std::optional<std::pair<double, double>> viewport = std::nullopt);

// Whether an evaluation's value is such a ready state.
bool is_ready_state(const nlohmann::json& value);

// How many documents one wait asks at most: a document replaced during the
// wait fails its evaluation, and its successor is asked in turn.
inline constexpr int page_ready_documents = 8;

}  // namespace brindlemoor::browser

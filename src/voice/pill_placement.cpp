#include "voice/pill_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::voice {
namespace {

using nlohmann::json;

constexpr std::int64_t int32_low = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32_high = std::numeric_limits<std::int32_t>::max();

std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp(value, int32_low, int32_high));
}

std::int32_t scaled(double logical, double scale) {
  const double value = std::ceil(logical * scale);
  if (std::isnan(value)) return 0;
  return static_cast<std::int32_t>(std::clamp(value, static_cast<double>(int32_low), static_cast<double>(int32_high)));
}

std::int32_t add(std::int32_t a, std::int32_t b) { return saturate(std::int64_t{a} + b); }
std::int32_t subtract(std::int32_t a, std::int32_t b) { return saturate(std::int64_t{a} - b); }

std::optional<std::int32_t> coordinate(const json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  const auto number = value.get<std::int64_t>();
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(int32_high)) {
    return std::nullopt;
  }
  if (number < int32_low || number > int32_high) return std::nullopt;
  return static_cast<std::int32_t>(number);
}

}  // namespace

PillPosition place_pill(const platform::WindowGeometry& main, std::optional<PillPosition> stored) {
  const std::int32_t w = scaled(pill_width, main.scale);
  const std::int32_t h = scaled(pill_height, main.scale);
  const std::int32_t m = scaled(pill_margin, main.scale);

  std::int32_t left = main.inner.x;
  std::int32_t top = main.inner.y;
  std::int32_t right = add(main.inner.x, main.inner.width);
  std::int32_t bottom = add(main.inner.y, main.inner.height);
  if (main.work_area) {
    const auto& area = *main.work_area;
    left = std::max(left, area.x);
    top = std::max(top, area.y);
    right = std::min(right, add(area.x, area.width));
    bottom = std::min(bottom, add(area.y, area.height));
  }

  const std::int32_t min_x = add(left, m);
  const std::int32_t max_x = std::max(min_x, subtract(subtract(right, w), m));
  const std::int32_t min_y = add(top, m);
  const std::int32_t max_y = std::max(min_y, subtract(subtract(bottom, h), m));

  PillPosition position = stored.value_or(PillPosition{.x = add(min_x, subtract(max_x, min_x) / 2), .y = max_y});
  position.x = std::clamp(position.x, min_x, max_x);
  position.y = std::clamp(position.y, min_y, max_y);
  return position;
}

std::string pill_position_text(PillPosition position) {
  return fmt::format(R"({{"x":{},"y":{}}})", position.x, position.y);
}

std::optional<PillPosition> read_pill_position(std::string_view text) {
  const json value = json::parse(text, nullptr, false);
  std::optional<std::int32_t> x;
  std::optional<std::int32_t> y;
  if (value.is_object() && value.contains("x") && value.contains("y")) {
    x = coordinate(value["x"]);
    y = coordinate(value["y"]);
  } else if (value.is_array() && value.size() == 2) {
    x = coordinate(value[0]);
    y = coordinate(value[1]);
  }
  if (!x || !y) return std::nullopt;
  return PillPosition{.x = *x, .y = *y};
}

}  // namespace brindlemoor::voice

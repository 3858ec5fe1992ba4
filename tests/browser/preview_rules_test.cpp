// The preview rules, the physical rectangle, the record's JSON form, the
// readiness match and the reading of DevTools answers and payloads: pure
// functions, checked against the exact texts the front end receives.

#include "browser/previews/preview_rules.hpp"
#include "browser/previews/preview_devtools.hpp"
#include "browser/previews/preview_operations.hpp"
#include "browser/previews/preview_readiness.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;

std::string rule_outcome(const std::expected<void, std::string>& checked) { return checked ? "ok" : checked.error(); }
template <class T>
std::string rule_outcome(const std::expected<T, std::string>& checked) {
  return checked ? "ok" : checked.error();
}

const std::string bad_id = "id must contain only lowercase ASCII letters, digits, and hyphens";
const std::string id_length = "id must be 1..64 bytes";
const std::string bad_url = "url is empty, too long, or contains control characters";
const std::string not_absolute = "url must be an absolute http(s) URL or about:blank";
const std::string other_scheme = "only http://, https://, and about:blank are allowed";
const std::string credentials_text = "URL credentials are not allowed";

TEST(PreviewRulesTest, IdsAndAddresses) {
  const struct {
    std::string id;
    std::string expected;
  } ids[] = {{"p1", "ok"},    {std::string(64, 'a'), "ok"},
             {"a-0-z", "ok"}, {std::string(65, 'a'), id_length},
             {"", id_length}, {"Bad", bad_id},
             {"a b", bad_id}, {"a_b", bad_id}};
  for (const auto& [id, expected] : ids) EXPECT_EQ(rule_outcome(validate_preview_id(id)), expected) << id;

  const struct {
    std::string url;
    std::string expected;
  } urls[] = {{"http://127.0.0.1:5173", "ok"},
              {"https://example.com/a?b#c", "ok"},
              {"about:blank", "ok"},
              {"ABOUT:blank", "ok"},
              {"http://h/" + std::string(4096 - 9, 'a'), "ok"},
              {"http://h/" + std::string(4097 - 9, 'a'), bad_url},
              {"", bad_url},
              {"http://h/\ta", bad_url},
              {"http://h/\xc2\x85", bad_url},
              {"example.com", not_absolute},
              {"about:blank#x", other_scheme},
              {"about:BLANK", other_scheme},
              {"about:config", other_scheme},
              {"file:///etc/hostname", other_scheme},
              {"https://u@h/", credentials_text},
              {"https://u:p@h/", credentials_text},
              {"https://:p@h/", credentials_text}};
  for (const auto& [url, expected] : urls) EXPECT_EQ(rule_outcome(validate_preview_url(url)), expected) << url;
  EXPECT_EQ(platform::serialize_web_url(*validate_preview_url("ABOUT:blank")), "about:blank");
  EXPECT_EQ(platform::serialize_web_url(*validate_preview_url("http://127.0.0.1:8")), "http://127.0.0.1:8/");
}

TEST(PreviewRulesTest, BoundsScaleAndDebugPort) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    PreviewBounds bounds;
    std::string expected;
  } cases[] = {{{0, 0, 1, 1}, "ok"},
               {{16384, 16384, 16384, 16384}, "ok"},
               {{0, 0, 0.5, 1}, "bounds must be non-negative with positive size"},
               {{-1, 0, 1, 1}, "bounds must be non-negative with positive size"},
               {{16384.5, 0, 1, 1}, "bounds exceed the diagnostic window limit"},
               {{0, 0, inf, 1}, "bounds must be finite"}};
  for (const auto& [bounds, expected] : cases) EXPECT_EQ(rule_outcome(validate_preview_bounds(bounds)), expected);

  for (const double scale : {0.9, 1.0, 1.1, 1.5}) EXPECT_EQ(rule_outcome(validate_preview_scale(scale)), "ok") << scale;
  for (const double scale : {1.25, 1.0 + std::numeric_limits<double>::epsilon(), 0.0}) {
    EXPECT_EQ(rule_outcome(validate_preview_scale(scale)), "scale must be exactly one of 0.9, 1, 1.1, or 1.5") << scale;
  }

  EXPECT_EQ(rule_outcome(validate_preview_debug_port(std::nullopt)), "ok");
  EXPECT_EQ(rule_outcome(validate_preview_debug_port(1024)), "ok");
  EXPECT_EQ(rule_outcome(validate_preview_debug_port(65535)), "ok");
  EXPECT_EQ(rule_outcome(validate_preview_debug_port(1023)), "debugPort must be between 1024 and 65535");
}

TEST(PreviewRulesTest, PhysicalRectangleRoundsHalvesAwayFromZero) {
  const auto small = physical_preview_bounds({5, 0, 1, 1}, 0.9);
  EXPECT_EQ(small.x, 5);  // 4.5
  EXPECT_EQ(small.width, 1u);
  const auto large = physical_preview_bounds({16384, 16384, 16384, 16384}, 1.5);
  EXPECT_EQ(large.x, 24576);
  EXPECT_EQ(large.height, 24576u);
}

TEST(PreviewRulesTest, RecordKeepsItsKeyOrder) {
  PreviewRecord record;
  record.id = "p1";
  record.url = "http://127.0.0.1:1/";
  record.bounds = {5, 6, 7, 8};
  record.physical_bounds = physical_preview_bounds(record.bounds, 1.0);
  record.ready_state = "complete";
  EXPECT_EQ(serialize_preview_record(record).dump(),
            R"({"id":"p1","url":"http://127.0.0.1:1/","bounds":{"x":5.0,"y":6.0,"width":7.0,"height":8.0},)"
            R"("physicalBounds":{"x":5,"y":6,"width":7,"height":8},"scale":1.0,"visible":true,)"
            R"("controllerReady":false,"coreWebViewReady":false,"permissionHandlerReady":false,)"
            R"("debugPort":null,"readyState":"complete"})");
}

TEST(PreviewRulesTest, PageShowsTarget) {
  const struct {
    std::string page;
    std::string target;
    bool shows;
  } cases[] = {{"about:blank", "about:blank", true},
               {"http://127.0.0.1:9/", "about:blank", false},
               {"http://127.0.0.1:9/x", "http://127.0.0.1:9/", true},
               {"http://127.0.0.1:9/", "http://localhost:9/", false},
               {"http://127.0.0.1:80/", "http://127.0.0.1/", true},
               {"http://127.0.0.1:8/", "http://127.0.0.1:9/", false},
               {"http://[::1]:9/", "http://[::1]:9/", true},
               {"https://other.example/", "https://example.com/", true},
               {"about:blank", "https://example.com/", false}};
  for (const auto& [page, target, shows] : cases) {
    EXPECT_EQ(preview_page_shows(*platform::parse_web_url(page), *platform::parse_web_url(target)), shows)
        << page << " for " << target;
  }
}

TEST(PreviewRulesTest, EvaluationValues) {
  const struct {
    std::string reply;
    std::string expected;
  } cases[] = {{R"({"result":{"type":"string","value":"x"}})", "\"x\""},
               {R"({"result":{"result":{"value":3}}})", "3"},
               {R"({"result":{"type":"object","value":null}})", "null"},
               {R"({"result":{"type":"undefined"}})", "CDP evaluation returned no value"},
               {R"({"result":"x"})", "CDP evaluation returned no value"},
               {R"([1])", "CDP evaluation returned no result"},
               {R"(not json)", "invalid CDP Runtime.evaluate response"}};
  for (const auto& [reply, expected] : cases) {
    const auto value = extract_evaluate_value(reply);
    EXPECT_EQ(value ? value->dump() : value.error(), expected) << reply;
  }
}

TEST(PreviewRulesTest, PayloadMembersAndDecimals) {
  const std::optional<json> payload = json{{"key", std::string(65, 'k')}, {"x", "10"}, {"y", 2.5}, {"k", ""}};
  EXPECT_EQ(rule_outcome(read_payload_string(payload, "key", 64)), "payload.key exceeds its limit");
  EXPECT_EQ(rule_outcome(read_payload_string(payload, "k", 64)), "payload.k exceeds its limit");
  EXPECT_EQ(rule_outcome(read_payload_string(payload, "key", 65)), "ok");
  EXPECT_EQ(rule_outcome(read_payload_string(std::nullopt, "key", 64)), "payload.key is required");
  EXPECT_EQ(rule_outcome(read_payload_string(json::array(), "key", 64)), "payload.key is required");
  EXPECT_EQ(rule_outcome(read_payload_number(payload, "x")), "payload.x is required");
  EXPECT_EQ(*read_payload_number(payload, "y"), 2.5);

  EXPECT_EQ(shortest_plain_decimal(12.0), "12");
  EXPECT_EQ(shortest_plain_decimal(12.5), "12.5");
  EXPECT_EQ(shortest_plain_decimal(0.0001), "0.0001");
  EXPECT_EQ(shortest_plain_decimal(16384), "16384");
}

}  // namespace
}  // namespace brindlemoor::browser

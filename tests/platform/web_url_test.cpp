#include "platform/desktop/web_url.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/process/captured_process.hpp"
#include "platform/process/program_search.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::platform {
namespace {

struct Expected {
  std::string scheme;
  std::string host;  // "" also for no host
  std::string username;
  std::string password;
};

struct Case {
  std::string input;
  std::optional<Expected> expected;  // none: the parser fails
};

// Inputs chosen for the places where the standard's parser fails or
// rewrites: schemes, credentials, hosts of every kind and ports.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"https://example.com/path?q#f", Expected{"https", "example.com", "", ""}},
      {"HTTP://Example.COM", Expected{"http", "example.com", "", ""}},
      {"  https://x  ", Expected{"https", "x", "", ""}},
      {"ht\ttp://a\nb/", Expected{"http", "ab", "", ""}},
      {"http:x", Expected{"http", "x", "", ""}},
      {"http:\\\\x\\y", Expected{"http", "x", "", ""}},
      {"https://u@x", Expected{"https", "x", "u", ""}},
      {"https://:p@x", Expected{"https", "x", "", "p"}},
      {"https://:@x", Expected{"https", "x", "", ""}},
      {"https://@x", Expected{"https", "x", "", ""}},
      {"https://a@b:c@d/", Expected{"https", "d", "a%40b", "c"}},
      {"https://u ser@x", Expected{"https", "x", "u%20ser", ""}},
      {"https://u@", std::nullopt},
      {"http://", std::nullopt},
      {"http://:80", std::nullopt},
      {"http://x:65535", Expected{"http", "x", "", ""}},
      {"http://x:", Expected{"http", "x", "", ""}},
      {"http://x:65536", std::nullopt},
      {"http://x:8a", std::nullopt},
      {"http://x:80:90", std::nullopt},
      {"http://256.0.0.1", std::nullopt},
      {"http://0x7f.1", Expected{"http", "127.0.0.1", "", ""}},
      {"http://4294967295", Expected{"http", "255.255.255.255", "", ""}},
      {"http://4294967296", std::nullopt},
      {"http://1.2.3.4.5", std::nullopt},
      {"http://09.1", std::nullopt},
      {"http://foo.09", std::nullopt},
      {"http://1.2.3.4.", Expected{"http", "1.2.3.4", "", ""}},
      {"http://foo.0x", std::nullopt},
      {"http://[::1]:8080/", Expected{"http", "[::1]", "", ""}},
      {"http://[1:0:0:0:0:0:0:1]", Expected{"http", "[1::1]", "", ""}},
      {"http://[1:0:0:2:0:0:0:3]", Expected{"http", "[1:0:0:2::3]", "", ""}},
      {"http://[::ffff:1.2.3.4]", Expected{"http", "[::ffff:102:304]", "", ""}},
      {"http://[1::2::3]", std::nullopt},
      {"http://[::1", std::nullopt},
      {"http://[::1.2.3]", std::nullopt},
      {"http://exa mple.com", std::nullopt},
      {"http://a<b", std::nullopt},
      {"http://a%41b", Expected{"http", "aab", "", ""}},
      {"http://a%zz", std::nullopt},
      {"http://a%2Fb", std::nullopt},
      {"http://b\xC3\xBC"
       "cher.de",
       Expected{"http", "xn--bcher-kva.de", "", ""}},
      {"http://\xEF\xBC\xA5\xEF\xBC\xB8.com", Expected{"http", "ex.com", "", ""}},
      {"http://XN--BCHER-KVA.de", Expected{"http", "xn--bcher-kva.de", "", ""}},
      {"http://a\xE2\x80\x8D"
       "b",
       std::nullopt},
      {"ftp://x", Expected{"ftp", "x", "", ""}},
      {"file:///etc/hosts", Expected{"file", "", "", ""}},
      {"file://localhost/etc", Expected{"file", "", "", ""}},
      {"file://server/share", Expected{"file", "server", "", ""}},
      {"file://exa mple/", std::nullopt},
      {"mailto:a@b", Expected{"mailto", "", "", ""}},
      {"javascript:alert(1)", Expected{"javascript", "", "", ""}},
      {"foo://u@h:1/x", Expected{"foo", "h", "u", ""}},
      {"foo://[::1]/", Expected{"foo", "[::1]", "", ""}},
      {"foo://a b/", std::nullopt},
      {"foo://:1", std::nullopt},
      {"foo:", Expected{"foo", "", "", ""}},
      {"x", std::nullopt},
      {"example.com", std::nullopt},
      {"1http://x", std::nullopt},
      {"://x", std::nullopt},
      {"", std::nullopt},
  };
  return all;
}

TEST(WebUrl, ReadsSchemeCredentialsAndHostAsTheStandardDoes) {
  for (const auto& c : cases()) {
    const auto parsed = parse_web_url(c.input);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.input;
    if (!parsed) continue;
    EXPECT_EQ(parsed->scheme, c.expected->scheme) << c.input;
    EXPECT_EQ(parsed->host.value_or(""), c.expected->host) << c.input;
    EXPECT_EQ(parsed->username, c.expected->username) << c.input;
    EXPECT_EQ(parsed->password, c.expected->password) << c.input;
  }
}

TEST(WebUrl, PortsAreKeptAsWritten) {
  EXPECT_EQ(parse_web_url("http://x:080")->port, 80U);
  EXPECT_EQ(parse_web_url("http://x:80")->port, 80U);
  EXPECT_FALSE(parse_web_url("http://x/")->port.has_value());
}

// Inputs whose path, query or fragment the standard rewrites, with the text
// it serialises them to.
const std::vector<std::pair<std::string, std::string>>& serialisations() {
  static const std::vector<std::pair<std::string, std::string>> all = {
      {"HTTP://127.0.0.1:8080/a/./b/../c?x y#f", "http://127.0.0.1:8080/a/c?x%20y#f"},
      {"http://h/%2e%2e/x", "http://h/x"},
      {"http://h/a/.%2E/%2e/b/..", "http://h/"},
      {"http://h", "http://h/"},
      {"http://h:80/x", "http://h/x"},
      {"https://h:443?q", "https://h/?q"},
      {"http://h/a\\b\\..\\c", "http://h/a/c"},
      {"http://h/\"<>`{}?'\"#\"<>`", "http://h/%22%3C%3E%60%7B%7D?%27%22#%22%3C%3E%60"},
      {"http://h/caf\xc3\xa9", "http://h/caf%C3%A9"},
      {"non://h/a/../b?'", "non://h/b?'"},
      {"non://h", "non://h"},
      {"non:/a/..//p", "non:/.//p"},
      {"data:text/html,x y", "data:text/html,x y"},
      {"file:///tmp/../etc/a%20b?q#f", "file:///etc/a%20b?q#f"},
      {"file://localhost/a", "file:///a"},
      {"file:/a\\b", "file:///a/b"},
      {"file:///C|/../x", "file:///C:/x"},
  };
  return all;
}

TEST(WebUrl, SerialisesPathQueryAndFragmentAsTheStandardDoes) {
  for (const auto& [input, expected] : serialisations()) {
    const auto parsed = parse_web_url(input);
    ASSERT_TRUE(parsed.has_value()) << input;
    EXPECT_EQ(serialize_web_url(*parsed), expected) << input;
  }
}

TEST(WebUrl, FileUrlsAndPathsRoundTrip) {
  const std::filesystem::path odd = "/tmp/a b/50%/x?#\\y/caf\xc3\xa9";
  const auto url = path_to_file_url(odd);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(serialize_web_url(*url), "file:///tmp/a%20b/50%25/x%3F%23%5Cy/caf%C3%A9");
  EXPECT_EQ(file_url_to_path(*url), odd.string());
  EXPECT_FALSE(path_to_file_url("relative/x").has_value());

  EXPECT_EQ(file_url_to_path(*parse_web_url("file://localhost/a%2Fb%00")), std::string("/a/b\0", 5));
  EXPECT_FALSE(file_url_to_path(*parse_web_url("file://server/share")).has_value());
  EXPECT_FALSE(file_url_to_path(*parse_web_url("http://h/x")).has_value());
}

// Node's URL class implements the same standard; every case above must get
// the same verdict and parts from it.
TEST(WebUrl, AgreesWithNodesUrlClass) {
  if (!find_program("node", {})) GTEST_SKIP() << "node is not installed";
  testing::TempDir dir;
  nlohmann::json inputs = nlohmann::json::array();
  for (const auto& c : cases()) inputs.push_back(c.input);
  std::ofstream(dir / "inputs.json") << inputs.dump();

  ProcessInvocation node;
  node.program = "node";
  node.arguments = {"-e", R"(
const inputs = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'));
console.log(JSON.stringify(inputs.map((input) => {
  try {
    const u = new URL(input);
    return {ok: true, scheme: u.protocol.slice(0, -1), host: u.hostname, username: u.username, password: u.password};
  } catch (e) { return {ok: false}; }
})));)",
                    (dir / "inputs.json").string()};
  node.working_folder = dir.path();
  node.time_limit = std::chrono::seconds(60);
  node.max_output_bytes = 1 << 20;
  auto run = run_captured_process(node, CancelFlag{});
  ASSERT_TRUE(run.has_value());
  const auto answers = nlohmann::json::parse(run->standard_output);
  ASSERT_EQ(answers.size(), cases().size());
  for (std::size_t i = 0; i < cases().size(); ++i) {
    const auto& input = cases()[i].input;
    const auto parsed = parse_web_url(input);
    ASSERT_EQ(parsed.has_value(), answers[i]["ok"].get<bool>()) << input;
    if (!parsed) continue;
    EXPECT_EQ(parsed->scheme, answers[i]["scheme"]) << input;
    EXPECT_EQ(parsed->host.value_or(""), answers[i]["host"]) << input;
    EXPECT_EQ(parsed->username, answers[i]["username"]) << input;
    EXPECT_EQ(parsed->password, answers[i]["password"]) << input;
  }
}

TEST(WebUrl, SerialisesAsNodesUrlClassDoes) {
  if (!find_program("node", {})) GTEST_SKIP() << "node is not installed";
  testing::TempDir dir;
  nlohmann::json inputs = nlohmann::json::array();
  for (const auto& [input, expected] : serialisations()) inputs.push_back(input);
  std::ofstream(dir / "inputs.json") << inputs.dump();

  ProcessInvocation node;
  node.program = "node";
  node.arguments = {"-e", R"(
const inputs = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'));
console.log(JSON.stringify(inputs.map((input) => new URL(input).href)));)",
                    (dir / "inputs.json").string()};
  node.working_folder = dir.path();
  node.time_limit = std::chrono::seconds(60);
  node.max_output_bytes = 1 << 20;
  auto run = run_captured_process(node, CancelFlag{});
  ASSERT_TRUE(run.has_value());
  const auto answers = nlohmann::json::parse(run->standard_output);
  ASSERT_EQ(answers.size(), serialisations().size());
  for (std::size_t i = 0; i < serialisations().size(); ++i) {
    const auto& input = serialisations()[i].first;
    EXPECT_EQ(serialize_web_url(*parse_web_url(input)), answers[i].get<std::string>()) << input;
  }
}

}  // namespace
}  // namespace brindlemoor::platform

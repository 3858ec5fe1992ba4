// Hover and go-to-definition through the language-server sessions, as the
// editor asks for them (a feature start, then a poll that waits for the
// answer), against the same requests written straight to a server of its
// own by a minimal client on the same pipes and framing. Rounds alternate.
//
// Needs typescript-language-server (and TypeScript) on PATH.
//
// usage: lsp_bench [rounds]

#include "../bench_figures.hpp"
#include "jsonrpc/framing.hpp"
#include "lsp/common/lsp_paths.hpp"
#include "lsp/features/feature_requests.hpp"
#include "lsp/servers/server_catalogue.hpp"
#include "lsp/servers/server_discovery.hpp"
#include "lsp/sessions/session_manager.hpp"
#include "platform/process/job_object.hpp"
#include "platform/process/pipe.hpp"
#include "support/random/uuid.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace brindlemoor;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::string_view source_text =
    "export function add(a: number, b: number): number {\n  return a + b;\n}\nconst total = add(1, 2);\n";
// On `add` in the last line.
const json request_position = {{"line", 3}, {"character", 15}};

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A client that owns the server's pipes and reads on the asking thread.
class DirectClient {
 public:
  DirectClient(const lsp::ResolvedServerCommand& command, const fs::path& folder, const std::string& uri,
               const std::string& root_uri) {
    auto input = platform::make_pipe();
    auto output = platform::make_pipe();
    if (!input || !output) std::exit(1);
    platform::ChildProcessSpec spec;
    spec.program = command.program;
    spec.argv.push_back(command.program.string());
    spec.argv.insert(spec.argv.end(), command.arguments.begin(), command.arguments.end());
    spec.working_folder = folder;
    spec.standard_input = input->read.get();
    spec.standard_output = output->write.get();
    auto job = platform::start_process_in_job(spec);
    if (!job) std::exit(1);
    job_.emplace(std::move(*job));
    input_ = std::move(input->write);
    output_ = std::move(output->read);
    ask("initialize", {{"capabilities", json::object()}, {"processId", nullptr}, {"rootUri", root_uri}});
    tell("initialized", json::object());
    tell("textDocument/didOpen",
         {{"textDocument", {{"languageId", "typescript"}, {"text", source_text}, {"uri", uri}, {"version", 1}}}});
  }

  // The response to one request; the server's own requests on the way get a null result.
  json ask(std::string_view method, json params) {
    const auto id = next_id_++;
    write(*lsp::encode_jsonrpc_message(id, method, std::move(params)));
    while (true) {
      for (auto& message : read_messages()) {
        if (message.contains("method") && message.contains("id")) {
          const auto body = json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", nullptr}}.dump();
          write("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        } else if (message.value("id", json()) == id) {
          return message;
        }
      }
    }
  }

  void tell(std::string_view method, json params) { write(*lsp::encode_jsonrpc_message(std::nullopt, method, std::move(params))); }

 private:
  void write(const std::string& frame) {
    if (!platform::write_to_pipe(input_.get(), frame)) std::exit(1);
  }
  std::vector<json> read_messages() {
    char block[16384];
    const auto count = ::read(output_.get(), block, sizeof block);
    if (count <= 0) std::exit(1);
    auto bodies = frames_.feed(std::string_view(block, static_cast<std::size_t>(count)));
    if (!bodies) std::exit(1);
    std::vector<json> messages;
    for (const auto& body : *bodies) messages.push_back(json::parse(body));
    return messages;
  }

  std::optional<platform::JobObject> job_;
  platform::UniqueFd input_;
  platform::UniqueFd output_;
  jsonrpc::FrameDecoder frames_{jsonrpc::Framing::content_length};
  std::uint64_t next_id_ = 1;
};

struct ProductClient {
  lsp::LanguageServerManager manager{std::nullopt};
  std::string session_id;
  std::uint64_t generation = 0;
  std::string uri;

  json ask(std::string_view feature, std::string_view method) {
    const auto request_id = support::new_uuid_text();
    auto started = lsp::start_lsp_feature_request(
        manager, {"bench", lsp::LspLanguage::typescript, session_id, request_id, "a.ts", 1, generation,
                  std::string(feature), std::string(method),
                  {{"position", request_position}, {"textDocument", {{"uri", uri}}}}});
    if (!started) {
      std::fprintf(stderr, "start: %s\n", started.error().c_str());
      std::exit(1);
    }
    auto answer = lsp::poll_lsp_feature(manager, {"bench", session_id, request_id, std::nullopt, std::chrono::seconds(30)});
    if (!answer || (*answer)["status"] != "completed") {
      std::fprintf(stderr, "poll: %s\n", answer ? answer->dump().c_str() : answer.error().c_str());
      std::exit(1);
    }
    return *answer;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const auto folder = bench::disk_folder("lsp_bench");
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream(folder / "a.ts") << source_text;
  const auto root = fs::canonical(folder);
  const auto uri = *lsp::path_to_file_uri(root / "a.ts");
  const auto root_uri = *lsp::path_to_file_uri(root);

  const auto command = lsp::resolve_language_server_command(lsp::language_server_definition(lsp::LspLanguage::typescript),
                                                            std::nullopt);
  if (!command) {
    std::fprintf(stderr, "typescript-language-server is not on PATH\n");
    return 1;
  }

  ProductClient product;
  product.uri = uri;
  auto opened = lsp::open_language_server_document({"bench", "a.ts", lsp::LspLanguage::typescript,
                                                    std::string(source_text), 1},
                                                   root, product.manager);
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().c_str());
    return 1;
  }
  product.session_id = opened->session_id;
  product.generation = opened->generation;
  DirectClient direct(*command, root, uri, root_uri);

  // The first answers wait for the project to load.
  for (int i = 0; i < 5; ++i) {
    product.ask("hover", "textDocument/hover");
    direct.ask("textDocument/hover", {{"position", request_position}, {"textDocument", {{"uri", uri}}}});
  }

  std::vector<double> product_hover, direct_hover, product_definition, direct_definition;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    product.ask("hover", "textDocument/hover");
    product_hover.push_back(milliseconds_since(start));
    start = Clock::now();
    direct.ask("textDocument/hover", {{"position", request_position}, {"textDocument", {{"uri", uri}}}});
    direct_hover.push_back(milliseconds_since(start));
    start = Clock::now();
    product.ask("definition", "textDocument/definition");
    product_definition.push_back(milliseconds_since(start));
    start = Clock::now();
    direct.ask("textDocument/definition", {{"position", request_position}, {"textDocument", {{"uri", uri}}}});
    direct_definition.push_back(milliseconds_since(start));
  }
  lsp::shut_down_language_servers(product.manager);

  std::printf("language-server features, %d rounds\n", rounds);
  const bench::Spread hover_reference(direct_hover);
  const bench::Spread definition_reference(direct_definition);
  bench::print_figure("hover, straight to the server", hover_reference, "ms", "(the reference)");
  bench::print_ratio("hover, start and poll", bench::Spread(product_hover), hover_reference, "ms", 1.2);
  bench::print_figure("definition, straight to the server", definition_reference, "ms",
                      "(the reference)");
  bench::print_ratio("definition, start and poll", bench::Spread(product_definition), definition_reference, "ms", 1.2);
  fs::remove_all(folder);
  return 0;
}

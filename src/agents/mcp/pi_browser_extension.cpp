#include "agents/mcp/pi_browser_extension.hpp"

#include "agents/mcp/browser_tool_catalogue.hpp"
#include "agents/mcp/mcp_config_json.hpp"

namespace brindlemoor::agents {
namespace {

constexpr std::string_view configuration_placeholder = "/* BRINDLEMOOR_CONFIGURATION */";

// Speaks MCP to the browser server over its standard streams, one JSON
// message per line; never runs a shell.
constexpr std::string_view module_template =
    R"js(// Embedded by the native launcher. No npm dependencies or shell interpolation.
import { spawn } from "node:child_process";

const configuration = /* BRINDLEMOOR_CONFIGURATION */;
const outputLimit = 8 * 1024 * 1024;

export default function brindlemoorBrowser(pi) {
  let server = null;
  let ready = null;
  let nextId = 1;
  let buffer = "";
  const pending = new Map();

  function stop(message = "Brindlemoor browser connection closed") {
    const current = server;
    server = null;
    ready = null;
    buffer = "";
    const waiting = [...pending.values()];
    pending.clear();
    for (const entry of waiting) entry.reject(new Error(message));
    if (current) {
      try {
        current.kill();
      } catch {
        // Already gone.
      }
    }
  }

  function writeLine(child, message, callback) {
    try {
      child.stdin.write(`${JSON.stringify(message)}\n`, callback);
    } catch (error) {
      if (callback) callback(error);
    }
  }

  function request(method, params, signal, timeoutMs = 90000) {
    return new Promise((resolve, reject) => {
      if (!server || signal?.aborted) {
        reject(new Error("Browser request cancelled"));
        return;
      }
      const child = server;
      const id = nextId++;
      let settled = false;
      let timer = null;
      let onAbort = null;
      const settle = (finish, value) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        if (signal && onAbort) signal.removeEventListener("abort", onAbort);
        pending.delete(id);
        finish(value);
      };
      pending.set(id, { resolve: (value) => settle(resolve, value), reject: (error) => settle(reject, error) });
      timer = setTimeout(() => settle(reject, new Error("Brindlemoor browser request timed out")), timeoutMs);
      if (signal) {
        onAbort = () => {
          writeLine(child, { jsonrpc: "2.0", method: "notifications/cancelled", params: { requestId: id } });
          settle(reject, new Error("Browser request cancelled"));
        };
        signal.addEventListener("abort", onAbort, { once: true });
      }
      writeLine(child, { jsonrpc: "2.0", id, method, params }, (error) => {
        if (error) settle(reject, error);
      });
    });
  }

  function receive(child, chunk) {
    if (server !== child) return;
    buffer += chunk;
    if (Buffer.byteLength(buffer, "utf8") > outputLimit) {
      stop("Brindlemoor browser output exceeded its limit");
      return;
    }
    let end;
    while (server === child && (end = buffer.indexOf("\n")) >= 0) {
      const line = buffer.slice(0, end);
      buffer = buffer.slice(end + 1);
      let message;
      try {
        message = JSON.parse(line);
      } catch {
        stop("Brindlemoor browser returned invalid JSON");
        return;
      }
      const entry = pending.get(message?.id);
      if (!entry) continue;
      if (message.error) {
        entry.reject(new Error(message.error.message || "Browser protocol error"));
      } else {
        entry.resolve(message.result);
      }
    }
  }

  function connect() {
    if (ready) return ready;
    let child;
    try {
      child = spawn(configuration.command, configuration.args, {
        cwd: configuration.root,
        env: { ...process.env, ...configuration.env },
        stdio: ["pipe", "pipe", "pipe"],
        windowsHide: true,
        shell: false,
      });
    } catch {
      stop("Brindlemoor browser helper could not start");
      return Promise.reject(new Error("Brindlemoor browser helper could not start"));
    }
    server = child;
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => receive(child, chunk));
    child.stderr.on("data", () => {});
    child.stdin.on("error", () => {
      if (server === child) stop();
    });
    child.on("error", () => {
      if (server === child) stop("Brindlemoor browser helper could not start");
    });
    child.on("exit", () => {
      if (server === child) stop();
    });
    const initializing = request(
      "initialize",
      { protocolVersion: "2024-11-05", capabilities: {}, clientInfo: { name: "brindlemoor-pi", version: "1" } },
      undefined,
      15000,
    )
      .then(() => {
        writeLine(child, { jsonrpc: "2.0", method: "notifications/initialized" });
      })
      .catch((error) => {
        if (server === child) stop();
        throw error;
      });
    ready = initializing;
    return initializing;
  }

  pi.on("session_shutdown", () => stop());
  pi.on("before_agent_start", (event) => ({
    systemPrompt: `${event.systemPrompt}\n\n${configuration.instructions}`,
  }));

  for (const tool of configuration.tools) {
    pi.registerTool({
      name: tool.name,
      label: `Brindlemoor ${tool.name.replaceAll("_", " ")}`,
      description: tool.description,
      parameters: tool.inputSchema,
      async execute(toolCallId, params, signal) {
        await connect();
        const result = await request("tools/call", { name: tool.name, arguments: params }, signal);
        if (result?.isError === true) {
          const content = Array.isArray(result.content) ? result.content : [];
          const texts = content.filter((item) => item?.type === "text").map((item) => item.text);
          throw new Error(texts.length > 0 ? texts.join("\n") : "Brindlemoor browser call failed");
        }
        return { content: result?.content ?? [], details: {} };
      },
    });
  }
}
)js";

}  // namespace

std::string pi_browser_module_relative_path(std::string_view browser_session) {
  return ".brindlemoor/browser/pi-" + std::string(browser_session) + ".mjs";
}

std::optional<std::string> build_pi_browser_module(const McpServerEntry& entry) {
  const auto program = path_text(entry.program_path);
  const auto root = path_text(entry.root);
  const auto args = browser_mcp_server_args(entry.program_path);
  const auto environment = build_browser_environment(entry);
  if (!program || !root || !args || !environment) return std::nullopt;
  const auto configuration = serialize_mcp_config_json(nlohmann::json{{"args", *args},
                                                                      {"command", *program},
                                                                      {"env", *environment},
                                                                      {"instructions", browser_tools_instructions},
                                                                      {"root", *root},
                                                                      {"tools", build_browser_mcp_tool_schemas()}});
  if (!configuration) return std::nullopt;
  std::string module(module_template);
  module.replace(module.find(configuration_placeholder), configuration_placeholder.size(), *configuration);
  return module;
}

}  // namespace brindlemoor::agents

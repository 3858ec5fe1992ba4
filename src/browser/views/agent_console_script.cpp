#include "browser/views/agent_console_script.hpp"

namespace brindlemoor::browser {

// Recording never stands in the way of the page: an entry that fails is
// dropped and the page's own console method is always called. A second run
// in the same document (another injection) finds the flag and wraps nothing
// again, so each call is recorded once.
std::string_view agent_console_capture_script() {
  return R"JS((() => {
  if (globalThis.__brindlemoorAgentConsoleInstalled === true) return true;
  const buffer = [];
  const asText = (value) => {
    if (typeof value === 'string') return value;
    try {
      const json = JSON.stringify(value);
      return json === undefined ? String(value) : json;
    } catch (_) {
      return '[unserializable]';
    }
  };
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const replaced = console[level];
    console[level] = function (...args) {
      try {
        buffer.push({ level, args: args.map(asText).join(' ').slice(0, 4000) });
        if (buffer.length > 200) buffer.splice(0, buffer.length - 200);
      } catch (_) {}
      return replaced.apply(this, args);
    };
  }
  globalThis.__brindlemoorAgentConsole = buffer;
  globalThis.__brindlemoorAgentConsoleInstalled = true;
  return true;
})();)JS";
}

}  // namespace brindlemoor::browser

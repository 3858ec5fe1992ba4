#include "browser/agent_console_script.hpp"

namespace brindlemoor::browser {

// Recording never stands in the way of the page: an entry that fails is
// dropped and the page's own console method is always called.
std::string_view agent_console_capture_script() {
  return R"JS((() => {
  if (window.__brindlemoorAgentConsoleInstalled) return;
  window.__brindlemoorAgentConsoleInstalled = true;
  const queue = [];
  window.__brindlemoorAgentConsole = queue;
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
        queue.push({ level, args: args.map(asText).join(' ').slice(0, 4000) });
        if (queue.length > 200) queue.splice(0, queue.length - 200);
      } catch (_) {}
      return replaced.apply(this, args);
    };
  }
})();)JS";
}

}  // namespace brindlemoor::browser

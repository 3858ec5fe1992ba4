#include "browser/previews/preview_console_script.hpp"

namespace brindlemoor::browser {

// Recording never stands in the way of the page: an entry that fails is
// dropped and the page's own console method is always called.
std::string_view preview_console_capture_script() {
  return R"JS((() => {
  if (window.__brindlemoorPhase2) return;
  const entries = [];
  for (const level of ['log', 'info', 'warn', 'error']) {
    const replaced = console[level];
    console[level] = function (...args) {
      try {
        entries.push({ level, args: args.slice(0, 8).map((value) => String(value)), at: Date.now() });
        if (entries.length > 50) entries.shift();
      } catch (_) {}
      return replaced.apply(this, args);
    };
  }
  Object.defineProperty(window, '__brindlemoorPhase2', {
    value: { console: entries },
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();)JS";
}

}  // namespace brindlemoor::browser

#include "browser/views/agent_page_scripts.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {
namespace {

constexpr std::string_view agent_locate_function = R"JS(function (selector) {
  try {
    let element = null;
    try {
      element = document.querySelector(selector);
    } catch (_) {
      return null;
    }
    if (!element) return null;
    element.scrollIntoView({ block: 'center', inline: 'center' });
    const box = element.getBoundingClientRect();
    if (![box.x, box.y, box.width, box.height].every(Number.isFinite)) return null;
    return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  } catch (_) {
    return null;
  }
})JS";

// The value goes through the prototype's own setter, the one page
// frameworks watch, not through a property the page may have put on the
// element itself.
constexpr std::string_view agent_type_function = R"JS(function (selector, text) {
  try {
    const element = document.querySelector(selector);
    if (!element) return false;
    if (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) {
      let prototype = Object.getPrototypeOf(element);
      let setter = null;
      while (prototype && !setter) {
        const descriptor = Object.getOwnPropertyDescriptor(prototype, 'value');
        setter = descriptor && descriptor.set ? descriptor.set : null;
        prototype = Object.getPrototypeOf(prototype);
      }
      if (!setter) return false;
      setter.call(element, text);
    } else if (element.isContentEditable) {
      element.textContent = text;
    } else {
      return false;
    }
    element.dispatchEvent(new Event('input', { bubbles: true }));
    element.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  } catch (_) {
    return false;
  }
})JS";

constexpr std::string_view agent_snapshot_text = R"JS((() => {
  const cut = (text, limit) => (text.length > limit ? text.slice(0, limit) : text);
  const selectorOf = (element) => {
    if (element.id) return '#' + CSS.escape(element.id);
    const levels = [];
    let current = element;
    while (current && current.nodeType === Node.ELEMENT_NODE && levels.length < 5) {
      let level = current.tagName.toLowerCase();
      const parent = current.parentElement;
      if (parent) {
        const same = Array.from(parent.children).filter((child) => child.tagName === current.tagName);
        if (same.length > 1) level += ':nth-of-type(' + (same.indexOf(current) + 1) + ')';
      }
      levels.unshift(level);
      current = parent;
    }
    return levels.join(' > ');
  };
  const nameOf = (element) => {
    const candidates = [
      element.getAttribute('aria-label'),
      element.getAttribute('title'),
      element.textContent,
      element.getAttribute('placeholder'),
    ];
    for (const candidate of candidates) {
      const trimmed = (candidate || '').trim();
      if (trimmed) return cut(trimmed, 300);
    }
    return '';
  };
  const interactives = [];
  for (const element of document.querySelectorAll('a[href],button,input,textarea,select,[role=button],[tabindex]')) {
    if (interactives.length >= 250) break;
    const box = element.getBoundingClientRect();
    if (!(box.width > 0 && box.height > 0)) continue;
    const style = getComputedStyle(element);
    if (style.visibility === 'hidden' || style.display === 'none') continue;
    const entry = {
      disabled: typeof element.disabled === 'boolean' ? element.disabled : false,
      name: nameOf(element),
      rect: {
        height: Math.round(box.height),
        width: Math.round(box.width),
        x: Math.round(box.x),
        y: Math.round(box.y),
      },
      role: element.getAttribute('role') || element.tagName.toLowerCase(),
      selector: selectorOf(element),
    };
    const type = element.getAttribute('type');
    if (type) entry.type = type;
    if ('value' in element && element.value !== undefined && element.value !== null) {
      entry.value = cut(String(element.value), 500);
    }
    interactives.push(entry);
  }
  const body = document.body;
  const root = document.documentElement;
  return {
    bodyText: cut((body ? body.innerText || '' : '').replace(/\n{3,}/g, '\n\n'), 30000),
    interactives,
    scroll: {
      height: root ? root.scrollHeight : 0,
      width: root ? root.scrollWidth : 0,
      x: window.scrollX,
      y: window.scrollY,
    },
    title: cut(document.title || '', 300),
    url: location.href,
    viewport: { devicePixelRatio: window.devicePixelRatio, height: window.innerHeight, width: window.innerWidth },
  };
})())JS";

constexpr std::string_view agent_console_read_text = R"JS((() => {
  const buffer = Array.isArray(globalThis.__brindlemoorAgentConsole) ? globalThis.__brindlemoorAgentConsole : [];
  const text = (value, limit) => {
    const written = value === undefined || value === null ? '' : String(value);
    return written.length > limit ? written.slice(0, limit) : written;
  };
  return buffer.slice(-200).map((entry) => ({
    level: text(entry && entry.level, 40),
    args: text(entry && entry.args, 4000),
  }));
})())JS";

// A text as the JSON string json_string_literal the page reads back unchanged.
std::string json_string_literal(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string agent_locate_expression(std::string_view selector) {
  return "(" + std::string(agent_locate_function) + ")(" + json_string_literal(selector) + ")";
}

std::string agent_type_expression(std::string_view selector, std::string_view text) {
  return "(" + std::string(agent_type_function) + ")(" + json_string_literal(selector) + "," +
         json_string_literal(text) + ")";
}

std::string_view agent_snapshot_script() { return agent_snapshot_text; }
std::string_view agent_console_read_script() { return agent_console_read_text; }
}  // namespace brindlemoor::browser

#include "browser/design_mode/design_mode_script.hpp"

namespace brindlemoor::browser {

// A click while armed is the page's no longer: it is kept from the page's
// own handlers, the element is outlined and described, and the script
// disarms itself so that one switch-on yields one pick. The outline stays
// until the next clear(). The back end's wait for the pick is a promise
// that the pick, or a clear(), settles.
std::string_view design_mode_script() {
  return R"JS((() => {
  const existing = globalThis.__brindlemoorDesignMode;
  if (existing) {
    existing.active = true;
    existing.clear();
    return true;
  }
  const properties = ['display', 'position', 'width', 'height', 'margin', 'padding', 'color', 'background-color',
    'font-family', 'font-size', 'font-weight', 'line-height', 'border', 'border-radius', 'box-shadow', 'opacity',
    'overflow', 'align-items', 'justify-content', 'gap', 'grid-template-columns', 'flex-direction'];
  let highlighted = null;
  let savedOutline = '';
  const state = {
    active: true,
    pending: null,
    waiter: null,
    wake() {
      const waiter = state.waiter;
      state.waiter = null;
      if (waiter) waiter();
    },
    clear() {
      if (highlighted && highlighted.style) highlighted.style.outline = savedOutline;
      highlighted = null;
      savedOutline = '';
      state.pending = null;
      state.wake();
    },
    take() {
      const pending = state.pending;
      state.pending = null;
      return pending;
    },
  };
  const escape = (name) => CSS.escape(name);
  const selectorOf = (element) => {
    if (element.id) return '#' + escape(element.id);
    const parts = [];
    let node = element;
    for (let level = 0; node && node.nodeType === 1 && level < 6; level += 1) {
      let part = node.tagName.toLowerCase();
      for (const name of Array.from(node.classList || []).slice(0, 2)) part += '.' + escape(name);
      const parent = node.parentElement;
      if (parent) {
        const same = Array.from(parent.children).filter((child) => child.tagName === node.tagName);
        if (same.length > 1) part += ':nth-of-type(' + (same.indexOf(node) + 1) + ')';
      }
      parts.unshift(part);
      node = parent;
    }
    return parts.join(' > ');
  };
  document.addEventListener('click', (event) => {
    const target = event.target;
    if (!state.active || !target || target.nodeType !== 1) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    state.clear();
    highlighted = target;
    savedOutline = target.style ? target.style.outline : '';
    if (target.style) target.style.outline = '2px solid #79e2bb';
    const computed = getComputedStyle(target);
    const box = target.getBoundingClientRect();
    const styles = {};
    for (const name of properties) styles[name] = computed.getPropertyValue(name);
    state.pending = {
      className: typeof target.className === 'string' ? target.className : '',
      html: target.outerHTML,
      id: target.id || '',
      rect: { height: box.height, width: box.width, x: box.x, y: box.y },
      selector: selectorOf(target),
      styles,
      tagName: target.tagName,
      text: (target.textContent || '').trim(),
    };
    state.active = false;
    state.wake();
  }, true);
  globalThis.__brindlemoorDesignMode = state;
  return true;
})())JS";
}

}  // namespace brindlemoor::browser

// The page's link to the back end through the window shell: commands are
// POST /ipc/<name> with the arguments as JSON, events arrive on /events.
// The session cookie set when the page was opened with ?token= authorises both.

const windowLabel = document.documentElement.dataset.window === "dictation" ? "dictation" : "main";

// The renderer name the back end's diagnostic probe accepts.
export const RENDERER = "desktop-ui-phase-1";

export async function invoke(command, args = {}) {
  const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
    method: "POST",
    credentials: "same-origin",
    headers: { "Content-Type": "application/json", "X-Brindlemoor-Window": windowLabel },
    body: JSON.stringify(args),
  });
  const value = await response.json();
  if (!response.ok) throw value;
  return value;
}

export function listen(event, handler) {
  const source = new EventSource(`/events?window=${windowLabel}`);
  source.addEventListener(event, (message) => handler(JSON.parse(message.data)));
  return () => source.close();
}

// Tells the shell where this window is, in physical pixels, so that it can
// place the dictation pill. A browser reports no move, so the position is
// looked at again now and then and sent only when it changed.
let lastGeometry = "";
function reportGeometry() {
  const scale = window.devicePixelRatio || 1;
  const px = (value) => Math.round(value * scale);
  const screenArea = window.screen;
  const geometry = JSON.stringify({
    x: px(window.screenX + (window.outerWidth - window.innerWidth) / 2),
    y: px(window.screenY + window.outerHeight - window.innerHeight),
    width: px(window.innerWidth),
    height: px(window.innerHeight),
    scale,
    workArea: screenArea
      ? {
          x: px(screenArea.availLeft ?? 0),
          y: px(screenArea.availTop ?? 0),
          width: px(screenArea.availWidth),
          height: px(screenArea.availHeight),
        }
      : null,
  });
  if (geometry === lastGeometry) return;
  lastGeometry = geometry;
  fetch("/windows/geometry", {
    method: "POST",
    credentials: "same-origin",
    headers: { "Content-Type": "application/json", "X-Brindlemoor-Window": windowLabel },
    body: geometry,
  }).catch(() => {
    lastGeometry = "";
  });
}
reportGeometry();
window.addEventListener("resize", reportGeometry);
setInterval(reportGeometry, 1000);

// Shows that the back end answers: the probe's report, or its refusal.
async function probe() {
  const root = document.getElementById("root");
  try {
    const report = await invoke("phase_one_diagnostic", { probeId: "page-load", renderer: RENDERER });
    root.dataset.probe = "ready";
    root.textContent = JSON.stringify(report);
  } catch (failure) {
    root.dataset.probe = "failed";
    root.textContent = JSON.stringify(failure);
  }
}

probe();

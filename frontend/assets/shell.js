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

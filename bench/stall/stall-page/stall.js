// Runs each command of the plan, one after the other, `runs` times; for each run the
// longest gap of the main loop's 1 ms timer while the command ran and answered.
window.__ipc = { emit() {} };

// As the page's bridge sends a call (web/src/native/bridge.ts): a body longer than
// `partBytes` in parts, one request after the other. The plan sets it; 0 sends every
// body whole, as a shell without parts needs.
let partBytes = 0;
let nextPartedCall = 1;

async function post(name, args) {
  const url = `ipc://localhost/${name}`;
  const text = JSON.stringify(args);
  const bytes = new TextEncoder().encode(text);
  if (!partBytes || bytes.length <= partBytes) return fetch(url, { method: 'POST', body: text });
  const call = nextPartedCall++;
  const parts = Math.ceil(bytes.length / partBytes);
  for (let part = 0; ; part++) {
    const body = bytes.subarray(part * partBytes, (part + 1) * partBytes);
    const response = await fetch(`${url}?call=${call}&part=${part}&parts=${parts}`, { method: 'POST', body });
    if (part === parts - 1 || !response.ok) return response;
  }
}

async function call(name, args = {}) {
  const response = await post(name, args);
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

// Each run writes somewhere new: the named text fields get the run's number.
function varied(args, paths, run) {
  const copy = structuredClone(args);
  for (const path of paths ?? []) {
    const keys = path.split('.');
    let at = copy;
    for (const key of keys.slice(0, -1)) at = at[key];
    at[keys.at(-1)] = `${at[keys.at(-1)]}-${run}`;
  }
  return copy;
}

async function run() {
  // Shown and painted first, as the program's page does: a window's first showing is
  // not the commands' doing.
  await call('show_main_window');
  await new Promise((done) => setTimeout(done, 1500));
  const plan = (await call('bench_plan')).body;
  partBytes = plan.partBytes;
  const results = [];
  for (let r = 0; r < plan.runs; r++) {
    for (const item of plan.items) {
      const args = varied(item.args, item.vary, r);
      await call('bench_gap_reset');
      const started = performance.now();
      const answer = await call(item.name, args);
      const commandMs = performance.now() - started;
      const gapMs = (await call('bench_gap_read')).body;
      const failed = answer.status === 200 ? null : answer.body;
      results.push({ label: item.label, run: r, gapMs, commandMs, failed });
    }
  }
  await call('e2e_report', { report: { results } });
}

run().catch((err) => call('e2e_report', { report: { error: String(err) } }));

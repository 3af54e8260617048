// Times 1,000 no-op native calls, one after the other. The page's clock is coarse
// (1 ms steps), so the calls are timed in 20 runs of 50 and the median is taken
// over the runs' per-call times.
async function call(name, args = {}) {
  const response = await fetch(`ipc://localhost/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  return response.text();
}

async function measure() {
  for (let i = 0; i < 50; i++) await call('plugin:window|is_maximized');  // warm-up
  const perCall = [];
  const begin = performance.now();
  for (let run = 0; run < 20; run++) {
    const start = performance.now();
    for (let i = 0; i < 50; i++) await call('plugin:window|is_maximized');
    perCall.push((performance.now() - start) / 50);
  }
  const mean = (performance.now() - begin) / 1000;
  perCall.sort((a, b) => a - b);
  await call('e2e_report', { report: { median_ms: (perCall[9] + perCall[10]) / 2, mean_ms: mean, calls: 1000 } });
}

measure();

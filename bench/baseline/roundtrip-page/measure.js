/* The native-call round trip, measured in the page the way the page's own bridge calls:
   a POST to ipc://localhost/<name> with the JSON arguments as a plain-text body, the
   reply read as text. 50 calls to warm up, then 20 rounds of 50; the page's clock is
   coarse (1 ms steps), so each round gives a per-call time and the median of the rounds
   is the figure. The same text runs in the bare window's page and, through the test
   driver, in the program's real page; there the calls reach the real command table.
   No line comments here: the driver sends this as one line. */
async function measure(name, args) {
  const call = async () => {
    const response = await fetch(`ipc://localhost/${name}`, { method: 'POST', body: JSON.stringify(args) });
    return response.text();
  };
  for (let i = 0; i < 50; i++) await call();
  const perCall = [];
  for (let round = 0; round < 20; round++) {
    const start = performance.now();
    for (let i = 0; i < 50; i++) await call();
    perCall.push((performance.now() - start) / 50);
  }
  perCall.sort((a, b) => a - b);
  return { median_ms: (perCall[9] + perCall[10]) / 2, calls: 1000, reply: await call() };
}

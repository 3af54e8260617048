// Native calls with long bodies, as the page makes them with images and documents:
// the order at-once calls run in, and the UI process's memory over many calls.
window.__ipc = { emit() {} };

async function call(name, body) {
  const response = await fetch(`ipc://localhost/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: typeof body === 'string' ? body : JSON.stringify(body ?? {}),
  });
  const text = await response.text();
  if (response.status !== 200) throw new Error(`${name}: ${response.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

// A long body in parts, as the page's bridge sends it: one request after the other.
async function callInParts(name, args, partBytes = 4 << 20) {
  const bytes = new TextEncoder().encode(JSON.stringify(args));
  const parts = Math.ceil(bytes.length / partBytes);
  for (let part = 0; ; part++) {
    const response = await fetch(`ipc://localhost/${name}?call=1&part=${part}&parts=${parts}`, {
      method: 'POST',
      body: bytes.subarray(part * partBytes, (part + 1) * partBytes),
    });
    if (part === parts - 1 || !response.ok) return { status: response.status, body: await response.json() };
  }
}

async function run() {
  const found = {};
  // 14 MB of two- and four-byte characters, cut across characters into parts.
  const text = 'é😀'.repeat(2_333_333) + 'end!';
  found.parts = await callInParts('e2e_text_length', { text });
  found.partsExpected = { status: 200, body: { bytes: new TextEncoder().encode(text).length, end: 'end!' } };

  // Sent together: calls 0 and 2 carry long bodies, which the shell reads on while
  // the short bodies of the calls after them are already in.
  const pad = 'x'.repeat(3 << 20);
  const longer = 'x'.repeat(32 << 20);
  const sent = [call('e2e_note_order', { n: 0, pad }), call('e2e_note_order', { n: 1 })];
  sent.push(call('e2e_note_order', { n: 2, pad: longer }));
  for (let n = 3; n < 24; n++) sent.push(call('e2e_note_order', { n }));
  await Promise.all(sent);
  found.order = await call('e2e_note_order', { n: 24 });

  // 500 calls with a 200 kB argument (read at once), then 500 with 2 MB (read on in
  // chunks): the UI process's resident memory after the first 50 and after the last.
  found.memory = {};
  for (const size of [200_000, 2_000_000]) {
    const body = JSON.stringify({ blob: 'y'.repeat(size) });
    let after50 = 0;
    for (let i = 1; i <= 500; i++) {
      await call('e2e_ignore_argument', body);
      if (i === 50) after50 = await call('e2e_memory');
    }
    found.memory[size] = { after50, after500: await call('e2e_memory') };
  }
  await call('e2e_report', { report: found });
}

run().catch((err) => call('e2e_report', { report: { error: String(err) } }));

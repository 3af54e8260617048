// Serves the built page the way the program does: unknown paths answer the entry
// page, and every HTML answer carries the production policy with a fresh style nonce.
import { createHash, randomInt } from 'node:crypto';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join } from 'node:path';

export const STYLE_NONCE_PLACEHOLDER = '__QUILLARO_STYLE_NONCE__';

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.woff2': 'application/font-woff',
  '.txt': 'text/plain',
  '.json': 'application/json',
};

function walk(dir, base = '') {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    return statSync(full).isDirectory() ? walk(full, `${base}/${name}`) : [`${base}/${name}`];
  });
}

export function startServer(root) {
  const files = new Map(walk(root).map((p) => [p, readFileSync(join(root, p))]));
  const scriptHashes = [...files]
    .filter(([p]) => p.endsWith('.js') || p.endsWith('.mjs'))
    .map(([, bytes]) => `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`);

  const policy = (nonces) =>
    [
      "default-src 'self'",
      "base-uri 'self'",
      "form-action 'none'",
      "object-src 'none'",
      "frame-src 'none'",
      "img-src 'self' data: blob: https:",
      ["style-src 'self' 'unsafe-inline'", ...nonces.map((n) => `'nonce-${n}'`)].join(' '),
      ["script-src 'self' 'wasm-unsafe-eval'", ...scriptHashes].join(' '),
      "worker-src 'self'",
      'connect-src ipc: http://ipc.localhost https://*.delivery.invalid https://api.invalid',
    ].join('; ');

  const resolve = (path) => {
    let p = path.replace(/\/$/, '') || 'index.html';
    if (!p.startsWith('/')) p = `/${p}`;
    for (const key of [p, `${p}.html`, `${p}/index.html`, '/index.html']) if (files.has(key)) return key;
    return null;
  };

  const server = createServer((req, res) => {
    const key = resolve(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (!key) {
      res.writeHead(404).end();
      return;
    }
    const type = TYPES[extname(key)] ?? 'text/html';
    let body = files.get(key);
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
    if (type === 'text/html') {
      const nonces = [];
      body = Buffer.from(
        body.toString('utf8').replaceAll(STYLE_NONCE_PLACEHOLDER, () => {
          const n = String(randomInt(1, 2 ** 47));
          nonces.push(n);
          return n;
        }),
      );
      headers['Content-Security-Policy'] = policy(nonces);
    }
    res.writeHead(200, headers).end(body);
  });
  return new Promise((resolveStart) => {
    server.listen(0, '127.0.0.1', () =>
      resolveStart({ url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() }),
    );
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const { url } = await startServer(process.argv[2] ?? 'dist');
  console.log(url);
}

// Channel events arrive through window.__ipc.emit(id, payload).
const channelEvents = [];
window.__ipc = { emit: (id, payload) => channelEvents.push([id, payload]) };

// Checks what the page can observe of its origin and of the native calls, then
// reports the findings through the probe command of the test program.
async function call(name, args = {}) {
  const response = await fetch(`ipc://localhost/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  return { status: response.status, type: response.headers.get('Content-Type'), body: text ? JSON.parse(text) : null };
}

// The page's policy keeps its own origin out of connect-src; a worker, whose
// script answer carries no policy, reads the page's answers instead.
const worker = new Worker('/loader.js');
let nextLoad = 0;
const pendingLoads = new Map();
worker.onmessage = ({ data }) => {
  pendingLoads.get(data.id)(data.page);
  pendingLoads.delete(data.id);
};
function load(path) {
  return new Promise((resolve) => {
    const id = nextLoad++;
    pendingLoads.set(id, resolve);
    worker.postMessage({ id, path });
  });
}

async function probe() {
  const found = {};
  found.address = location.href;
  // The build hashes the page's own inline script into the policy; code added later is refused.
  found.builtInlineScriptRan = window.inlineRan === true;
  const injected = document.createElement('script');
  injected.textContent = 'window.injectedRan = true;';
  document.head.append(injected);
  found.injectedScriptRan = window.injectedRan === true;
  try {
    found.evalRan = eval('1 + 1') === 2;
  } catch {
    found.evalRan = false;
  }
  const first = await load('/');
  const second = await load('/');
  const nonceOf = (page) => (page.body.match(/nonce="([0-9]+)"/) || [])[1];
  found.entryPolicy = first.policy;
  found.noncesDiffer = nonceOf(first) !== undefined && nonceOf(first) !== nonceOf(second);
  found.nonceInOwnPolicy = first.policy.includes(`'nonce-${nonceOf(first)}'`) && second.policy.includes(`'nonce-${nonceOf(second)}'`);
  const unknown = await load('/no/such/route');
  found.unknownPath = { type: unknown.type, entryPage: unknown.body.includes('<div id="root">'), policy: unknown.policy !== null };
  found.types = {};
  for (const path of ['/logo.png', '/COPYING', '/bundle.mjs', '/probe.js']) found.types[path] = (await load(path)).type;
  const pageFetch = await fetch('/').then(() => 'loaded', () => 'refused');
  found.pageFetchRefused = pageFetch === 'refused';
  const link = document.createElement('a');
  link.href = 'tel:+10000';
  link.target = '_blank';
  document.body.append(link);
  found.blankLinkTakenOver = !link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
  const plain = document.createElement('a');
  plain.href = '#here';
  document.body.append(plain);
  found.plainLinkLeftAlone = plain.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
  found.calls = {
    show: await call('show_main_window', { ignored: 1 }),
    unknown: await call('no_such_command_here'),
    resize: await call('plugin:window|set_size', { width: 10 }),
    isMaximized: await call('plugin:window|is_maximized'),
    isMaximizable: await call('plugin:window|is_maximizable'),
    isMinimizable: await call('plugin:window|is_minimizable'),
    isClosable: await call('plugin:window|is_closable'),
    title: await call('plugin:window|title'),
    fileUrl: await call('plugin:opener|open_url', { url: 'file:///etc/passwd' }),
    openPath: await call('plugin:opener|open_path', { path: '/etc' }),
    windowState: await call('plugin:window-state|save_window_state'),
    glass: await call('apply_window_glass', { enable: true, dark: false }),
    version: await call('plugin:app|version'),
    scale: await call('plugin:window|scale_factor'),
    size: await call('plugin:window|inner_size'),
    noMeaning: await call('plugin:tray|new'),
    channel: await call('e2e_channel_echo', { onEvent: '__CHANNEL__:7' }),
    badChannel: await call('e2e_channel_echo', { onEvent: 'seven' }),
  };
  await new Promise((resolve) => setTimeout(resolve, 300));
  found.channelEvents = channelEvents;
  // The page keeps its storage between runs.
  localStorage.setItem('probe', 'kept');
  found.localStorage = localStorage.getItem('probe');
  found.indexedDB = await new Promise((resolve) => {
    const open = indexedDB.open('probe', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('s');
    open.onsuccess = () => resolve('opened');
    open.onerror = () => resolve(String(open.error));
  });
  // The web view never leaves the embedded page.
  location.assign('https://example.invalid/elsewhere');
  await new Promise((resolve) => setTimeout(resolve, 300));
  found.locationAfterNavigation = location.href;
  await call('e2e_report', { report: found });
}

// The window test presses the zoom keys and turns the wheel with Ctrl held, then a
// plain "z": the page then reports what size it is laid out at.
window.addEventListener('keydown', (event) => {
  if (event.key !== 'z' || event.ctrlKey) return;
  setTimeout(() => {
    call('e2e_report', { report: { zoom: { width: window.innerWidth, pixelRatio: window.devicePixelRatio } } });
  }, 300);
});

probe().catch((err) => call('e2e_report', { report: { error: String(err) } }));

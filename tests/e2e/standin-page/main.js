// Stand-in until the page is built: shows the window through the native bridge.
window.__ipc = { emit() {} };
document.getElementById('root').textContent = 'Quillaro Studio';
fetch('ipc://localhost/show_main_window', {
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: '{}',
});

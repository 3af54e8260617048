// The bare window's side of the round trip: the shared measure() against its echo
// scheme, reported to the script through e2e_report.
measure(window.roundTripCommand, window.roundTripArgs).then((report) =>
  fetch('ipc://localhost/e2e_report', { method: 'POST', body: JSON.stringify({ report }) }),
);

// Home page: each button runs one desktop action through the shell and
// shows the answer in the status line. Only the pressed button waits, so
// several actions may run at once; the answer that arrives last stays shown.
'use strict';

const status = document.getElementById('status');

for (const element of document.querySelectorAll('[data-action]')) {
  element.addEventListener('click', async () => {
    element.disabled = true;
    try {
      status.textContent = await window.__PLENOVAR__.invoke('action', { name: element.dataset.action });
    } catch (error) {
      status.textContent = String(error);
    } finally {
      element.disabled = false;
    }
  });
}

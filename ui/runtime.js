// Runtime window: shows the preparation's status, polled every 700 ms for
// as long as the page lives, and offers a retry after a failure. Polls do
// not wait for each other; whichever answer arrives last is shown.
'use strict';

const status = document.getElementById('status');
const retry = document.getElementById('retry');

async function call(action) {
  try {
    const answer = await window.__PLENOVAR__.invoke('runtime_command', { action });
    if (answer && answer.message) status.textContent = answer.message;
    retry.hidden = !(answer && answer.state === 'error');
  } catch (error) {
    status.textContent = String(error);
  }
}

retry.addEventListener('click', () => call('retry'));
call('status');
setInterval(() => call('status'), 700);

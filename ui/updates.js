// Updates window: a check on load, the status polled every 700 ms while the
// page is visible, and the two buttons. A poll is skipped while the previous
// poll is still out; button presses always go through.
'use strict';

const status = document.getElementById('status');
const check = document.getElementById('check');
const install = document.getElementById('install');

// Release notes follow the first line after a line feed.
status.style.whiteSpace = 'pre-wrap';

async function call(action) {
  try {
    const answer = await window.__PLENOVAR__.invoke('update_command', { action });
    if (answer && answer.message) status.textContent = answer.message;
    const busy = !!answer && (answer.state === 'checking' || answer.state === 'installing');
    check.disabled = busy;
    install.disabled = busy;
    install.hidden = !(answer && answer.can_install === true);
  } catch (error) {
    status.textContent = String(error);
    check.disabled = false;
    install.disabled = false;
  }
}

let polling = false;

async function poll() {
  if (polling || document.hidden) return;
  polling = true;
  try {
    await call('status');
  } finally {
    polling = false;
  }
}

check.addEventListener('click', () => call('check'));
install.addEventListener('click', () => call('install'));
call('check');
setInterval(poll, 700);

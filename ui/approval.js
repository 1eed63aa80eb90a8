// Approval window: shows one waiting request at a time and sends the user's
// decision. The list is polled every second; a shown request stays until it
// is answered, and the buttons of a newly shown one wait SETTLE_MS so that a
// click meant for the previous request cannot land on it.
'use strict';

const SETTLE_MS = 1200;

const summary = document.getElementById('summary');
const detail = document.getElementById('detail');
const approve = document.getElementById('approve');
const reject = document.getElementById('reject');
const error = document.getElementById('error');

// The shared style sheet has no rule for it: a scrolling box whose long
// lines wrap. Set through the object model, which the page's policy allows.
Object.assign(detail.style, { maxHeight: '260px', overflow: 'auto', whiteSpace: 'pre-wrap' });

let shownId = null;
let deciding = false;
let enableTimer = null;

function invoke(args) {
  return window.__PLENOVAR__.invoke('approval_command', args);
}

function textOf(value) {
  return value ? String(value) : '';
}

function setButtons(enabled) {
  approve.disabled = !enabled;
  reject.disabled = !enabled;
}

function show(answer) {
  const cards = answer && Array.isArray(answer.cards) ? answer.cards : [];
  if (deciding) return;
  if (shownId !== null && cards.some((card) => card.id === shownId)) return;
  const card = cards[0];
  shownId = card ? card.id : null;
  summary.textContent = textOf(card && card.summary);
  detail.textContent = textOf(card && card.detail);
  setButtons(false);
  clearTimeout(enableTimer);
  enableTimer = null;
  if (card) enableTimer = setTimeout(() => setButtons(true), SETTLE_MS);
}

async function list() {
  try {
    const answer = await invoke({ action: 'list' });
    error.textContent = '';
    show(answer);
  } catch (failure) {
    error.textContent = String(failure);
  }
}

async function decide(approved) {
  if (shownId === null || deciding) return;
  deciding = true;
  setButtons(false);
  let answer = null;
  try {
    answer = await invoke({ action: 'decide', id: shownId, approve: approved });
  } catch (failure) {
    error.textContent = String(failure);
  }
  deciding = false;
  shownId = null;
  if (answer) show(answer);
  else list();
}

approve.addEventListener('click', () => decide(true));
reject.addEventListener('click', () => decide(false));
list();
setInterval(list, 1000);

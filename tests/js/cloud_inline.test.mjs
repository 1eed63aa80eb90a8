// The AI entry points in a stand-in cloud page, served by request routing
// on the cloud origin itself (no port is bound).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CLOUD_ORIGIN, stubInvoke, uiText, useBrowser } from './support/harness.mjs';

const SCRIPT = uiText('cloud-inline.js');
const STYLE = '@media (min-width:901px) and (max-width:1240px){#topbar{grid-template-columns:166px minmax(0,1fr) auto!important}} #userbox{min-width:0;gap:6px} @media(max-width:520px){#header-assistant span{display:none} #userbox{padding-inline:6px;gap:4px}}';

const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body>
<header id="topbar"><button id="header-assistant" class="header-button"><span>アシスタント</span></button>
<div id="userbox"><button id="account-trigger"><span id="avatar">A</span></button></div></header>
<aside class="drawer"><button id="account-close">×</button><div class="account-drawer-foot"><button id="logout">ログアウト</button></div></aside>
<details class="planner-menu" open><a data-planner-day-link href="#/day/2025-03-09">3月9日</a><button data-planner-consult><span id="consult-text">相談</span></button></details>
<iframe src="/frame.html"></iframe>
<script>
window.pageEvents = [];
const record = (id, what) => document.getElementById(id).addEventListener('click', () => pageEvents.push(what));
record('account-trigger', 'menu');
record('account-close', 'drawer-closed');
record('header-assistant', 'assistant-page');
document.querySelector('[data-planner-consult]').addEventListener('click', () => pageEvents.push('consult-page'));
</script></body></html>`;
const FRAME = '<!doctype html><html><body><button id="header-assistant">AI</button><div class="account-drawer-foot"></div></body></html>';

const env = useBrowser();

async function openPage(answer = () => null, hash = '#/month') {
  const context = await env.browser.newContext();
  await context.route(CLOUD_ORIGIN + '/**', (route) => {
    const path = new URL(route.request().url()).pathname;
    route.fulfill({ contentType: 'text/html; charset=utf-8', body: path === '/frame.html' ? FRAME : PAGE });
  });
  const page = await context.newPage();
  const calls = await stubInvoke(page, answer);
  await page.addInitScript({ content: SCRIPT });
  const alerts = [];
  page.on('dialog', (dialog) => { alerts.push(dialog.message()); dialog.dismiss(); });
  await page.goto(CLOUD_ORIGIN + '/ui/' + hash);
  await page.waitForSelector('#ai-popout');
  const today = await page.evaluate(() => new Date().toLocaleDateString('sv-SE'));
  return { page, calls, alerts, context, today };
}

const settle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
const events = (page) => page.evaluate(() => window.pageEvents);

test('the style, the drawer entry and the pop-out button are added once', async () => {
  const { page, context } = await openPage();
  const shown = await page.evaluate(() => {
    const popout = document.getElementById('ai-popout');
    const entry = document.getElementById('drawer-ai');
    return {
      style: [...document.documentElement.children].filter((e) => e.tagName === 'STYLE').map((e) => e.textContent),
      entryFirst: document.querySelector('.account-drawer-foot').firstElementChild === entry,
      entry: [entry.type, entry.textContent],
      popoutAfterAssistant: document.getElementById('header-assistant').nextElementSibling === popout,
      popout: [popout.type, popout.className, popout.title, popout.getAttribute('aria-label'), popout.textContent],
    };
  });
  assert.deepEqual(shown, {
    style: [STYLE], entryFirst: true, entry: ['button', 'PlenovarAI'], popoutAfterAssistant: true,
    popout: ['button', 'header-button', 'PlenovarAIを別ウィンドウで開く', 'PlenovarAIを別ウィンドウで開く', '\u2197'],
  });
  // A re-rendered drawer gets its entry back; nothing is added twice.
  await page.evaluate(() => {
    const fresh = document.createElement('div');
    fresh.className = 'account-drawer-foot';
    document.querySelector('.account-drawer-foot').replaceWith(fresh);
  });
  await page.waitForSelector('.account-drawer-foot #drawer-ai');
  await settle(page);
  assert.deepEqual(await page.evaluate(() => [document.querySelectorAll('#drawer-ai').length, document.querySelectorAll('#ai-popout').length]), [1, 1]);
  // Nothing in a frame.
  const frame = page.frames().find((f) => f.url().endsWith('/frame.html'));
  assert.deepEqual(await frame.evaluate(() => [!!document.getElementById('ai-popout'), !!document.getElementById('drawer-ai')]), [false, false]);
  await context.close();
});

test('the account button closes the panel before the menu opens', async () => {
  let fail = false;
  const { page, calls, alerts, context, today } = await openPage(() => { if (fail) throw '本体から操作してください'; return null; });
  await page.click('#avatar');
  await page.waitForFunction(() => window.pageEvents.length === 1);
  // The click that the shell evaluates for the panel's menu button is caught the same way.
  await page.evaluate("document.querySelector('#account-trigger')?.click()");
  await page.waitForFunction(() => window.pageEvents.length === 2);
  assert.deepEqual(await events(page), ['menu', 'menu']);
  assert.deepEqual(calls, [
    { command: 'inline_ai', args: { open: false, date: today } },
    { command: 'inline_ai', args: { open: false, date: today } },
  ]);
  fail = true;
  await page.click('#account-trigger');
  while (alerts.length === 0) await settle(page);
  assert.deepEqual(alerts, ['本体から操作してください']);
  assert.deepEqual(await events(page), ['menu', 'menu'], 'the menu stays closed');
  await context.close();
});

test('the assistant button and the drawer entry close the drawer and open the panel', async () => {
  const { page, calls, context, today } = await openPage(undefined, '#/day/2025-02-03?x=2025-09-09');
  await page.click('#header-assistant span');
  await page.evaluate(() => { location.hash = '#/month'; });
  await page.click('#drawer-ai');
  await settle(page);
  assert.deepEqual(calls, [
    { command: 'inline_ai', args: { open: true, date: '2025-02-03' } },
    { command: 'inline_ai', args: { open: true, date: today } },
  ]);
  assert.deepEqual(await events(page), ['drawer-closed', 'drawer-closed'], "the page's own assistant handler does not run");
  await context.close();
});

test('a consult entry opens the panel with the day link date and closes the planner menu', async () => {
  let fail = false;
  const { page, calls, alerts, context } = await openPage(() => { if (fail) throw '日付を確認してください'; return null; }, '#/day/2025-02-03');
  await page.click('#consult-text');
  await settle(page);
  assert.deepEqual(calls, [{ command: 'inline_ai', args: { open: true, date: '2025-03-09' } }]);
  assert.equal(await page.evaluate(() => document.querySelector('.planner-menu').open), false);
  assert.deepEqual(await events(page), ['drawer-closed']);
  // Without a day link the hash date counts.
  await page.evaluate(() => document.querySelector('[data-planner-day-link]').remove());
  fail = true;
  await page.evaluate(() => document.querySelector('[data-planner-consult]').click());
  while (alerts.length === 0) await settle(page);
  assert.deepEqual(calls[1], { command: 'inline_ai', args: { open: true, date: '2025-02-03' } });
  assert.deepEqual(alerts, ['日付を確認してください']);
  await context.close();
});

test('the pop-out button opens the AI window with the hash date, else today', async () => {
  let fail = false;
  const { page, calls, alerts, context, today } = await openPage(() => { if (fail) throw 'AI画面を開けません'; return null; }, '#/day/2024-12-31');
  await page.click('#ai-popout');
  await page.evaluate(() => { location.hash = '#/month'; });
  fail = true;
  await page.click('#ai-popout');
  while (alerts.length === 0) await settle(page);
  assert.deepEqual(calls, [
    { command: 'open_ai', args: { date: '2024-12-31' } },
    { command: 'open_ai', args: { date: today } },
  ]);
  assert.deepEqual(alerts, ['AI画面を開けません']);
  assert.deepEqual(await events(page), []);
  await context.close();
});

test('other clicks reach the page untouched', async () => {
  const { page, calls, context } = await openPage();
  await page.click('#logout');
  await page.click('#account-close');
  await settle(page);
  assert.deepEqual(calls, []);
  assert.deepEqual(await events(page), ['drawer-closed']);
  await context.close();
});

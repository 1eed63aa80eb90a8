// The bridge script in a stand-in local AI page, served by request routing
// on the local AI origin itself (no port is bound).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CLOUD_ORIGIN, stubInvoke, uiText, useBrowser } from './support/harness.mjs';

const HOME = 'http://127.0.0.1:8768';
// As the AI views receive it in office-local mode.
const SCRIPT = uiText('local-ai-bridge.js').replaceAll(CLOUD_ORIGIN, HOME);
const LOCAL_AI = 'http://127.0.0.1:8767';

const page_html = (withNewChat) => `<!doctype html><html><head><meta charset="utf-8">
<style>#inline-resize{position:fixed;left:300px;top:0;width:12px;height:100%}</style></head><body>
<header><h1>AI</h1>${withNewChat ? '<button id="new-chat">新しいチャット</button>' : ''}</header>
<iframe src="/frame.html"></iframe>
<script>
window.messages = [];
addEventListener('message', (e) => messages.push({ origin: e.origin, data: e.data, fromWindow: e.source === window }));
</script></body></html>`;

const env = useBrowser();

async function openView(hash, { answer = () => null, withNewChat = true, origin = LOCAL_AI } = {}) {
  const context = await env.browser.newContext();
  await context.route(origin + '/**', (route) => {
    const path = new URL(route.request().url()).pathname;
    route.fulfill({ contentType: 'text/html; charset=utf-8', body: path === '/frame.html' ? '<p>frame</p>' : page_html(withNewChat) });
  });
  const page = await context.newPage();
  const calls = await stubInvoke(page, answer);
  await page.addInitScript({ content: SCRIPT });
  await page.goto(origin + '/' + hash);
  await page.waitForLoadState('load');
  return { page, calls, context };
}

const settle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
const twoFrames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test('PlenovarNativeAI answers "ready" itself and relays everything else', async () => {
  let refuse = false;
  const { page, calls, context } = await openView('#date=2025-04-01&session=5', {
    answer: () => { if (refuse) throw 'AI画面から実行してください'; return null; },
  });
  const fixed = await page.evaluate(() => {
    const d = Object.getOwnPropertyDescriptor(window, 'PlenovarNativeAI');
    return [d.writable, d.configurable, Object.isFrozen(d.value), typeof d.value.send];
  });
  assert.deepEqual(fixed, [false, false, true, 'function']);
  // Answered at once, in the page, without the system.
  const atOnce = await page.evaluate(() => {
    PlenovarNativeAI.send({ type: 'plenovar-ai-ready' });
    return messages.slice();
  });
  assert.deepEqual(atOnce, [{ origin: HOME, data: { type: 'plenovar-ai-context', date: '2025-04-01' }, fromWindow: true }]);

  await page.evaluate(() => PlenovarNativeAI.send({ type: 'plenovar-ai-request', requestId: 'r1', text: 'こんにちは' }));
  await settle(page);
  assert.deepEqual(calls, [{ command: 'ai_request', args: { data: { type: 'plenovar-ai-request', requestId: 'r1', text: 'こんにちは' } } }]);
  assert.equal((await page.evaluate(() => messages.length)), 1);

  refuse = true;
  await page.evaluate(() => PlenovarNativeAI.send({ type: 'anything', requestId: 'r2' }));
  await page.waitForFunction(() => messages.length === 2);
  assert.deepEqual((await page.evaluate(() => messages))[1], {
    origin: HOME, fromWindow: true,
    data: { type: 'plenovar-ai-token', requestId: 'r2', error: '本体に接続できません。予定表を開き直してください。' },
  });
  // The window "ai" gets no panel controls, and frames get nothing.
  assert.deepEqual(await page.evaluate(() => [document.body.className, !!document.getElementById('inline-menu'), !!document.getElementById('inline-resize')]), ['', false, false]);
  const frame = page.frames().find((f) => f.url().endsWith('/frame.html'));
  assert.equal(await frame.evaluate(() => 'PlenovarNativeAI' in window), false);
  await context.close();
});

test('pages on another origin get no PlenovarNativeAI', async () => {
  const { page, context } = await openView('#date=2025-04-01', { origin: 'http://localhost:8767' });
  assert.equal(await page.evaluate(() => 'PlenovarNativeAI' in window), false);
  await context.close();
});

test('the panel gets its menu and close buttons and its width handle', async () => {
  const { page, calls, context } = await openView('#date=2025-04-01&session=7&embedded=1');
  const shown = await page.evaluate(() => {
    const button = (id) => {
      const b = document.getElementById(id);
      const svg = b.querySelector('svg');
      return {
        type: b.type, className: b.className, title: b.title, label: b.getAttribute('aria-label'),
        svg: ['viewBox', 'width', 'height', 'fill', 'stroke', 'stroke-width', 'stroke-linecap', 'aria-hidden'].map((a) => svg.getAttribute(a)),
        path: svg.querySelector('path').getAttribute('d'),
      };
    };
    const handle = document.getElementById('inline-resize');
    return {
      body: document.body.className,
      menuBeforeNewChat: document.getElementById('new-chat').previousElementSibling.id,
      closeLastInHeader: document.querySelector('header').lastElementChild.id,
      menu: button('inline-menu'),
      close: button('inline-close'),
      handle: [handle.parentElement === document.body, handle.tabIndex, handle.getAttribute('role'), handle.getAttribute('aria-orientation'), handle.getAttribute('aria-label')],
    };
  });
  const svg = ['0 0 24 24', '20', '20', 'none', 'currentColor', '1.8', 'round', 'true'];
  assert.deepEqual(shown, {
    body: 'embedded-chat', menuBeforeNewChat: 'inline-menu', closeLastInHeader: 'inline-close',
    menu: { type: 'button', className: 'inline-icon', title: 'メニュー', label: 'メニュー', svg, path: 'M4 7h16M4 12h16M4 17h16' },
    close: { type: 'button', className: 'inline-icon', title: 'チャットを閉じる', label: 'チャットを閉じる', svg, path: 'm6 6 12 12M18 6 6 18' },
    handle: [true, 0, 'separator', 'vertical', 'チャットの幅'],
  });
  await page.click('#inline-menu');
  await page.click('#inline-close');
  await settle(page);
  assert.deepEqual(calls, [
    { command: 'inline_ai', args: { open: false, menu: true, date: '2025-04-01' } },
    { command: 'inline_ai', args: { open: false, date: '2025-04-01' } },
  ]);
  await context.close();
});

test('the width handle sends at most one resize per frame, with the latest width', async () => {
  const { page, calls, context } = await openView('#date=2025-04-01&embedded=1', { answer: () => { throw 'ignored'; } });
  const width = await page.evaluate(() => innerWidth);
  await page.evaluate(() => {
    const handle = document.getElementById('inline-resize');
    for (let i = 0; i < 5; i++) handle.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true, cancelable: true }));
    handle.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  });
  await twoFrames(page);
  await settle(page);
  assert.deepEqual(calls, [{ command: 'resize_inline', args: { width: width + 32 } }]);

  await page.focus('#inline-resize');
  await page.keyboard.press('ArrowRight');
  await twoFrames(page);
  await settle(page);
  assert.deepEqual(calls[1], { command: 'resize_inline', args: { width: width - 32 } });

  // Dragging 100 pixels to the left asks for the width at the start + 100.
  await page.mouse.move(305, 200);
  await page.mouse.down();
  await page.mouse.move(255, 200);
  await page.mouse.move(205, 200);
  await page.mouse.up();
  await twoFrames(page);
  await settle(page);
  assert.ok(calls.length >= 3);
  assert.deepEqual(calls.at(-1), { command: 'resize_inline', args: { width: width + 100 } });
  await context.close();
});

test('without "#new-chat" the panel stops at the menu button', async () => {
  const { page, context } = await openView('#date=2025-04-01&embedded=1', { withNewChat: false });
  assert.deepEqual(await page.evaluate(() => [document.body.className, ...['inline-menu', 'inline-close', 'inline-resize'].map((id) => !!document.getElementById(id))]),
    ['embedded-chat', false, false, false]);
  await context.close();
});

// The home page (ui/index.html + app.js) in headless Chromium, served over a
// local http server with the pages' content security policy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openAppPage, useBrowser, waitUntil } from './support/harness.mjs';

const BUTTONS = [
  ['Googleで接続', 'configure'],
  ['予定表を開く', 'cloud'],
  ['ブラウザーで開く', 'browser'],
];

const env = useBrowser({ appPages: true });

// A page whose invoke answers wait for the test: `pending` holds one
// {args, resolve, reject} per call, in call order.
async function openHome() {
  const pending = [];
  const opened = await openAppPage(env, 'index.html', (command, args) =>
    new Promise((resolve, reject) => pending.push({ command, args, resolve, reject })));
  return { ...opened, pending };
}

async function waitForCalls(pending, count) {
  await waitUntil(() => pending.length >= count);
  assert.equal(pending.length, count);
}

const statusText = (page) => page.locator('#status').textContent();

test('the page as shipped: language, title, texts, buttons and an empty status line', async () => {
  const { page, violations } = await openHome();
  assert.equal(await page.getAttribute('html', 'lang'), 'ja');
  assert.equal(await page.title(), 'Plenovar 接続設定');
  assert.equal(await page.locator('main h1').textContent(), '接続設定');
  assert.equal(await page.locator('main > p').first().textContent(),
    'Googleでログインすると、予定表を開きます。毎日の接続更新は不要です。');
  const buttons = await page.locator('.actions button').evaluateAll((elements) =>
    elements.map((b) => [b.textContent, b.dataset.action]));
  assert.deepEqual(buttons, BUTTONS);
  const status = page.locator('#status');
  assert.equal(await status.getAttribute('role'), 'status');
  assert.equal(await status.getAttribute('aria-live'), 'polite');
  assert.equal(await statusText(page), '');
  // The style sheet applies (so the policy let it load) and nothing was blocked.
  assert.equal(await page.locator('.actions').evaluate((e) => getComputedStyle(e).display), 'flex');
  assert.deepEqual(violations, []);
  await page.close();
});

test('each button calls action with its word and shows the answer', async () => {
  const { page, calls, pending } = await openHome();
  for (const [label, word] of BUTTONS) {
    const button = page.getByRole('button', { name: label });
    const before = pending.length;
    await button.click();
    await waitForCalls(pending, before + 1);
    assert.equal(await button.isDisabled(), true);
    pending[before].resolve(`answer for ${word}`);
    await waitUntil(async () => (await statusText(page)) === `answer for ${word}`);
    assert.equal(await button.isDisabled(), false);
  }
  assert.deepEqual(calls, BUTTONS.map(([, word]) => ({ command: 'action', args: { name: word } })));
  await page.close();
});

test('a rejected call shows the error text itself and frees the button', async () => {
  const { page, pending } = await openHome();
  const button = page.getByRole('button', { name: '予定表を開く' });
  await button.click();
  await waitForCalls(pending, 1);
  pending[0].reject('実行環境がありません。Plenovarを起動し直すと準備します');
  await waitUntil(async () => (await statusText(page)) !== '');
  assert.equal(await statusText(page), '実行環境がありません。Plenovarを起動し直すと準備します');
  assert.equal(await button.isDisabled(), false);
  await page.close();
});

test('only the pressed button waits; the answer that arrives last stays shown', async () => {
  const { page, pending } = await openHome();
  const configure = page.getByRole('button', { name: 'Googleで接続' });
  const cloud = page.getByRole('button', { name: '予定表を開く' });
  await configure.click();
  await waitForCalls(pending, 1);
  assert.equal(await cloud.isDisabled(), false);
  await cloud.click();
  await waitForCalls(pending, 2);
  assert.equal(await configure.isDisabled(), true);
  assert.equal(await cloud.isDisabled(), true);

  pending[1].resolve('cloud answer');
  await waitUntil(async () => (await statusText(page)) === 'cloud answer');
  assert.equal(await configure.isDisabled(), true);
  assert.equal(await cloud.isDisabled(), false);
  pending[0].resolve('ブラウザーでGoogleログインを続けてください');
  await waitUntil(async () => !(await configure.isDisabled()));
  assert.equal(await statusText(page), 'ブラウザーでGoogleログインを続けてください');
  await page.close();
});

test('the shared style sheet: its rules in order, each with its declarations', async () => {
  const { page } = await openHome();
  const rules = await page.evaluate(() => [...document.styleSheets[0].cssRules].map((rule) => {
    const declarations = {};
    for (const name of rule.style) declarations[name] = rule.style.getPropertyValue(name);
    return [rule.selectorText, declarations];
  }));
  const only = (declarations) => (rule) => Object.fromEntries(
    Object.entries(rule).filter(([name]) => name in declarations));
  const expected = [
    [':root', { 'font-size': '13px', 'font-family': '-apple-system, BlinkMacSystemFont, "Yu Gothic UI", sans-serif',
      color: 'rgb(34, 34, 34)', 'background-color': 'rgb(250, 250, 250)' }],
    ['*', { 'box-sizing': 'border-box' }],
    ['body', { 'margin-top': '0px', 'margin-right': '0px', 'margin-bottom': '0px', 'margin-left': '0px' }],
    ['main', { 'padding-top': '24px', 'padding-right': '24px', 'padding-bottom': '24px', 'padding-left': '24px' }],
    ['h1', { 'font-size': '16px', 'font-weight': '600', 'margin-top': '0px', 'margin-right': '0px',
      'margin-bottom': '16px', 'margin-left': '0px' }],
    ['p', { color: 'rgb(102, 102, 102)', 'line-height': '1.6' }],
    ['.actions', { display: 'flex', 'flex-wrap': 'wrap', 'row-gap': '8px', 'column-gap': '8px' }],
    ['button', { 'font-family': 'inherit', 'font-size': 'inherit', 'padding-top': '8px', 'padding-right': '12px',
      'padding-bottom': '8px', 'padding-left': '12px', 'border-top-width': '1px', 'border-top-style': 'solid',
      'border-top-color': 'rgb(212, 212, 212)', 'border-left-width': '1px', 'border-left-color': 'rgb(212, 212, 212)',
      'border-top-left-radius': '5px', 'border-bottom-right-radius': '5px',
      'background-color': 'white', color: 'rgb(34, 34, 34)', cursor: 'pointer' }],
    ['button:hover', { 'background-color': 'rgb(238, 238, 238)' }],
    ['button:focus-visible', { 'outline-width': '2px', 'outline-style': 'solid',
      'outline-color': 'rgb(52, 117, 72)', 'outline-offset': '2px' }],
    ['button:disabled', { opacity: '0.5' }],
    ['#status', { 'font-size': '12px', 'overflow-wrap': 'anywhere' }],
  ];
  assert.deepEqual(rules.map(([selector]) => selector), expected.map(([selector]) => selector));
  rules.forEach(([selector, declarations], i) =>
    assert.deepEqual(only(expected[i][1])(declarations), expected[i][1], selector));
  await page.close();
});

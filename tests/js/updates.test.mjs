// The updates page (ui/updates.html + updates.js) in headless Chromium,
// served over a local http server with the pages' content security policy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openAppPage, useBrowser, waitUntil } from './support/harness.mjs';

const CHECKING = '更新を確認しています…';

const env = useBrowser({ appPages: true });

// A page whose invoke answers come from `answer(args)`.
async function openUpdates(answer) {
  return openAppPage(env, 'updates.html', (command, args) => answer(args));
}

const statusText = (page) => page.locator('#status').evaluate((e) => e.textContent);
const buttons = (page) => page.evaluate(() => {
  const check = document.getElementById('check');
  const install = document.getElementById('install');
  return { checkDisabled: check.disabled, installDisabled: install.disabled, installHidden: install.hidden };
});
const actions = (calls) => calls.map((call) => call.args.action);

test('the page as shipped; a null status keeps the first text, enables the buttons and hides install', async () => {
  const { page, calls, violations } = await openUpdates(() => null);
  assert.equal(await page.getAttribute('html', 'lang'), 'ja');
  assert.equal(await page.title(), 'アプリの更新');
  assert.equal(await page.locator('main h1').textContent(), 'アプリの更新');
  const status = page.locator('#status');
  assert.equal(await status.getAttribute('role'), 'status');
  assert.equal(await status.getAttribute('aria-live'), 'polite');
  assert.equal(await status.evaluate((e) => getComputedStyle(e).whiteSpace), 'pre-wrap');
  assert.equal(await page.locator('main > p').nth(1).textContent(),
    '作業を保存してから更新してください。実行中のAI・カイポケ処理がある場合は、終了後に更新できます。');
  assert.equal(await page.locator('.actions #check').textContent(), 'もう一度確認');
  assert.equal(await page.locator('.actions #install').textContent(), '更新して再起動');

  await waitUntil(() => calls.length >= 2);
  assert.deepEqual(calls[0], { command: 'update_command', args: { action: 'check' } });
  assert.equal(actions(calls).filter((action) => action === 'check').length, 1, 'one check on load');
  assert.ok(actions(calls).slice(1).every((action) => action === 'status'));
  assert.equal(await statusText(page), CHECKING);
  assert.deepEqual(await buttons(page), { checkDisabled: false, installDisabled: false, installHidden: true });
  assert.deepEqual(violations, []);
  await page.close();
});

test('status texts set the buttons: busy states disable both, can_install shows install', async () => {
  let current = { state: 'checking', message: CHECKING, can_install: false };
  const { page } = await openUpdates(() => current);
  const shows = async (expected) => {
    await waitUntil(async () => (await statusText(page)) === current.message &&
      JSON.stringify(await buttons(page)) === JSON.stringify(expected));
  };
  await shows({ checkDisabled: true, installDisabled: true, installHidden: true });

  // The notes after the line feed keep their own line.
  current = { state: 'available', message: 'バージョン 0.3.26 に更新できます。\n不具合を直しました', can_install: true };
  await shows({ checkDisabled: false, installDisabled: false, installHidden: false });
  assert.equal(await page.locator('#status').evaluate((e) => e.innerText), current.message);

  current = { state: 'installing', message: 'ダウンロード中 42%', can_install: true };
  await shows({ checkDisabled: true, installDisabled: true, installHidden: false });

  current = { state: 'current', message: '最新バージョンです（0.3.25）', can_install: false };
  await shows({ checkDisabled: false, installDisabled: false, installHidden: true });

  // An empty message keeps the text while the buttons still follow the reply.
  current = { state: 'error', message: '', can_install: true };
  await waitUntil(async () => !(await buttons(page)).installHidden);
  assert.equal(await statusText(page), '最新バージョンです（0.3.25）');
  await page.close();
});

test('the buttons call check and install; a refusal shows its text and keeps install as it was', async () => {
  const available = { state: 'available', message: 'バージョン 0.3.26 に更新できます。\n', can_install: true };
  const { page, calls } = await openUpdates((args) => {
    if (args.action === 'install') throw '更新を適用できませんでした。起動中のCLIを終了してお試しください';
    if (args.action === 'status') return new Promise(() => {});
    return available;
  });
  await waitUntil(async () => !(await buttons(page)).installHidden);
  assert.equal(await statusText(page), available.message);

  await page.getByRole('button', { name: '更新して再起動' }).click();
  await waitUntil(async () =>
    (await statusText(page)) === '更新を適用できませんでした。起動中のCLIを終了してお試しください');
  assert.deepEqual(await buttons(page), { checkDisabled: false, installDisabled: false, installHidden: false });

  await page.getByRole('button', { name: 'もう一度確認' }).click();
  await waitUntil(async () => (await statusText(page)) === available.message);
  assert.deepEqual(actions(calls).filter((action) => action !== 'status'), ['check', 'install', 'check']);
  await page.close();
});

test('a status poll still in flight holds back the next poll but not the buttons', async () => {
  const pending = [];
  const { page, calls } = await openUpdates((args) => {
    if (args.action === 'status') return new Promise((resolve) => pending.push(resolve));
    return { state: 'current', message: '最新バージョンです（0.3.25）', can_install: false };
  });
  await waitUntil(() => pending.length === 1);
  // Several poll periods pass while the first poll is unanswered.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  assert.equal(actions(calls).filter((action) => action === 'status').length, 1);

  await page.getByRole('button', { name: 'もう一度確認' }).click();
  await waitUntil(() => actions(calls).filter((action) => action === 'check').length === 2);

  pending[0]({ state: 'current', message: '最新バージョンです（0.3.25）', can_install: false });
  await waitUntil(() => pending.length >= 2, 5000);
  await page.close();
});

test('a hidden page does not poll', async () => {
  const { page, calls } = await openUpdates(() => null);
  await waitUntil(() => calls.length >= 2);
  await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
  });
  await new Promise((resolve) => setTimeout(resolve, 800));
  const before = calls.length;
  await new Promise((resolve) => setTimeout(resolve, 2000));
  assert.equal(calls.length, before);
  await page.close();
});

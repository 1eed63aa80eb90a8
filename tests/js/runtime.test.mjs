// The runtime page (ui/runtime.html + runtime.js) in headless Chromium,
// served over a local http server with the pages' content security policy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openAppPage, useBrowser, waitUntil } from './support/harness.mjs';

const PREPARING = '実行環境を準備しています…';

const env = useBrowser({ appPages: true });

// A page whose invoke answers come from `answer(args)`; `calls` records each
// call with the time it was made.
async function openRuntime(answer) {
  const times = [];
  const opened = await openAppPage(env, 'runtime.html', (command, args) => {
    times.push(Date.now());
    return answer(args);
  });
  return { ...opened, times };
}

const statusText = (page) => page.locator('#status').textContent();
const retryHidden = (page) => page.locator('#retry').evaluate((button) => button.hidden);

test('the page as shipped, and a null status keeps the initial text and no button', async () => {
  const { page, calls, violations } = await openRuntime(() => null);
  assert.equal(await page.getAttribute('html', 'lang'), 'ja');
  assert.equal(await page.title(), 'Plenovarの準備');
  assert.equal(await page.locator('main h1').textContent(), 'Plenovarの準備');
  const status = page.locator('#status');
  assert.equal(await status.getAttribute('role'), 'status');
  assert.equal(await status.getAttribute('aria-live'), 'polite');
  assert.equal(await page.locator('main > p').nth(1).textContent(),
    '初回と実行環境の更新時だけ行います。完了すると自動で開きます。');
  assert.equal(await page.locator('.actions #retry').textContent(), 'もう一度試す');

  await waitUntil(() => calls.length >= 2);
  assert.equal(await statusText(page), PREPARING);
  assert.equal(await retryHidden(page), true);
  assert.deepEqual(calls[0], { command: 'runtime_command', args: { action: 'status' } });
  assert.equal(await page.locator('.actions').evaluate((e) => getComputedStyle(e).display), 'flex');
  assert.deepEqual(violations, []);
  await page.close();
});

test('polls every 700 ms without waiting for an answer and never stops', async () => {
  // No answer ever arrives, and the polls go on regardless.
  const { page, calls, times } = await openRuntime(() => new Promise(() => {}));
  await waitUntil(() => calls.length >= 4, 15000);
  assert.ok(calls.every((call) => call.args.action === 'status'));
  // A loaded machine delays single ticks and the timer catches up after, so
  // judge the average pace rather than each gap.
  const mean = (times[times.length - 1] - times[1]) / (times.length - 2);
  assert.ok(mean >= 550 && mean <= 1500, `mean gap ${mean}`);
  await page.close();
});

test('status texts, the error state with its retry button, and a retry', async () => {
  let current = { state: 'working', message: '実行環境をダウンロードしています… 12% （1.0 / 8.0 MB）' };
  const { page, calls } = await openRuntime((args) => {
    if (args.action === 'retry') {
      current = { state: 'working', message: PREPARING };
      return current;
    }
    return current;
  });
  await waitUntil(async () => (await statusText(page)) === current.message);
  assert.equal(await retryHidden(page), true);

  current = { state: 'error', message: '実行環境をダウンロードできませんでした' };
  await waitUntil(async () => (await statusText(page)) === current.message);
  assert.equal(await retryHidden(page), false);

  await page.getByRole('button', { name: 'もう一度試す' }).click();
  await waitUntil(async () => (await statusText(page)) === PREPARING);
  assert.equal(await retryHidden(page), true);
  assert.ok(calls.some((call) => call.args.action === 'retry'));

  // An answer with an empty message keeps the text but still sets the button.
  current = { state: 'error', message: '' };
  await waitUntil(async () => !(await retryHidden(page)));
  assert.equal(await statusText(page), PREPARING);
  await page.close();
});

test('a refused call shows the error text itself until the next answer replaces it', async () => {
  let refuse = false;
  // While held, polls get no answer, so the refusal's text stays in view
  // however slowly this machine runs.
  let hold = false;
  const error = { state: 'error', message: '実行環境のファイルが壊れています' };
  const { page, calls } = await openRuntime((args) => {
    if (args.action === 'retry') throw '未対応の操作です';
    if (hold) return new Promise(() => {});
    if (refuse) throw '準備画面から実行してください';
    return error;
  });
  await waitUntil(async () => !(await retryHidden(page)));
  hold = true;
  await page.getByRole('button', { name: 'もう一度試す' }).click();
  await waitUntil(async () => (await statusText(page)) === '未対応の操作です');
  assert.equal(await retryHidden(page), false, 'a failed call leaves the button as it was');
  hold = false;
  await waitUntil(async () => (await statusText(page)) === error.message);

  refuse = true;
  const before = calls.length;
  await waitUntil(async () => (await statusText(page)) === '準備画面から実行してください');
  assert.ok(calls.length > before);
  assert.equal(await retryHidden(page), false);
  await page.close();
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cloudDesktopScript } from './support/cloud_page.mjs';
import { stubInvoke, useBrowser } from './support/harness.mjs';

const env = useBrowser({ cloudSite: true });

async function openPage(answer = () => '起動しました。開いた画面で続けてください', { platform } = {}) {
  const context = await env.browser.newContext();
  const page = await context.newPage();
  if (platform) await page.addInitScript((p) => Object.defineProperty(Navigator.prototype, 'platform', { get: () => p }), platform);
  const calls = await stubInvoke(page, answer);
  await page.addInitScript({ content: cloudDesktopScript(env.site.origin) });
  await page.goto(env.site.origin + '/ui/');
  await page.waitForSelector('#desktop-settings');
  return { page, calls, context };
}

const block = (page) => page.evaluate(() => {
  const foot = document.querySelector('.account-drawer-foot');
  const settings = document.getElementById('desktop-settings');
  return {
    count: document.querySelectorAll('#desktop-settings').length,
    first: foot.firstElementChild === settings,
    tag: settings.tagName,
    summary: settings.querySelector('summary').textContent,
    buttons: [...settings.querySelectorAll('button')].map((b) => b.textContent),
    types: [...settings.querySelectorAll('button')].map((b) => b.type),
    status: !!settings.querySelector('p[role=status]'),
  };
});

const ALL = ['アプリの更新', 'カイポケ接続設定', 'Googleで再接続', 'AI補助を起動', 'ブラウザーで開く',
  'カイポケ読取補助', 'カイポケ転記', 'CLI', 'MCP登録', 'Codex', '接続診断'];

test('the block is installed once, first in the drawer foot, with every button', async () => {
  const { page, context } = await openPage(undefined, { platform: 'Linux x86_64' });
  const shown = await block(page);
  assert.deepEqual(shown, {
    count: 1, first: true, tag: 'DETAILS', summary: 'このPCの設定', buttons: ALL,
    types: ALL.map(() => 'button'), status: true,
  });
  // Other changes below the body do not add a second block.
  await page.evaluate(() => document.body.appendChild(document.createElement('div')));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal((await block(page)).count, 1);
  await context.close();
});

test('a re-rendered drawer gets the block back', async () => {
  const { page, context } = await openPage();
  await page.evaluate(() => {
    const fresh = document.createElement('div');
    fresh.className = 'account-drawer-foot';
    fresh.innerHTML = '<button>ログアウト</button>';
    document.querySelector('.account-drawer-foot').replaceWith(fresh);
  });
  await page.waitForSelector('.account-drawer-foot #desktop-settings');
  assert.equal((await block(page)).count, 1);
  await context.close();
});

test('a Mac shows only the five common buttons', async () => {
  const { page, context } = await openPage(undefined, { platform: 'MacIntel' });
  assert.deepEqual((await block(page)).buttons, ALL.slice(0, 5));
  await context.close();
});

test('buttons run their word and show the answer', async () => {
  let fail = false;
  const { page, calls, context } = await openPage((command, args) => {
    if (fail) throw 'この画面からは実行できません';
    return args.name + ' started';
  });
  const status = page.locator('#desktop-settings p[role=status]');
  const press = async (text) => {
    await page.evaluate(() => { document.querySelector('#desktop-settings p[role=status]').textContent = ''; });
    await page.evaluate(() => { document.getElementById('desktop-settings').open = true; });
    await page.locator('#desktop-settings button', { hasText: text }).click();
    await page.waitForFunction(() => document.querySelector('#desktop-settings p[role=status]').textContent !== '');
    return status.textContent();
  };
  assert.equal(await press('カイポケ転記'), 'console started');
  assert.equal(await press('Googleで再接続'), 'ブラウザーでGoogleログインしてください。接続後、自動でアプリに戻ります。');
  fail = true;
  assert.equal(await press('CLI'), 'この画面からは実行できません');
  assert.equal(await page.locator('#desktop-settings button', { hasText: 'CLI' }).isDisabled(), false);
  assert.deepEqual(calls.map((c) => [c.command, c.args]), [
    ['desktop_action', { name: 'console' }], ['desktop_action', { name: 'configure' }], ['desktop_action', { name: 'terminal' }],
  ]);
  await context.close();
});

test('nothing is added on another origin', async () => {
  const context = await env.browser.newContext();
  const page = await context.newPage();
  await stubInvoke(page);
  await page.addInitScript({ content: cloudDesktopScript('http://127.0.0.1:1') });
  await page.goto(env.site.origin + '/ui/');
  await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
  assert.equal(await page.evaluate(() => document.getElementById('desktop-settings')), null);
  await context.close();
});

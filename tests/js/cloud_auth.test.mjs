import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { stubInvoke, useBrowser } from './support/harness.mjs';
import { startServer, cloudAuthScript } from './support/cloud_page.mjs';

const TOKEN = 'token-0123456789abcdef';
const env = useBrowser({ cloudSite: true });
let other;

before(async () => {
  other = await startServer({ cors: true });
});
after(async () => {
  await other.close();
});

// A page of the cloud origin with the script, the invoke entry answering
// `answer` (or no invoke entry at all).
async function openPage(answer = (command) => (command === 'desktop_token' ? TOKEN : 'ok'), { invoke = true } = {}) {
  const context = await env.browser.newContext();
  const page = await context.newPage();
  const calls = invoke ? await stubInvoke(page, answer) : [];
  await page.addInitScript({ content: cloudAuthScript(env.site.origin) });
  await page.goto(env.site.origin + '/ui/');
  return { page, calls, context };
}

const fetchAuth = (page, url, init) =>
  page.evaluate(async ([url, init]) => {
    const response = await fetch(url, init);
    return { status: response.status, body: await response.json() };
  }, [url, init]);

const panelShown = (page) => page.evaluate(() => !!document.getElementById('desktop-reconnect'));

test('the key goes only to same-origin fetches outside /auth/, and to /auth/logout', async () => {
  const { page, calls, context } = await openPage();
  const seen = async (url, init) => (await fetchAuth(page, url, init)).body.authorization;
  assert.equal(await seen('/api/echo'), 'Bearer ' + TOKEN);
  assert.equal(await seen(env.site.origin + '/api/echo?x=1'), 'Bearer ' + TOKEN);
  assert.equal(await seen(new URL('/api/echo', env.site.origin).href, { method: 'POST', body: '{}' }), 'Bearer ' + TOKEN);
  assert.equal(await page.evaluate(async () => (await (await fetch(new Request('/api/echo'))).json()).authorization), 'Bearer ' + TOKEN);
  assert.equal(await seen('/auth/login'), null);
  assert.equal(await seen('/auth/'), null);
  assert.equal(await seen('/api/echo', { headers: { Authorization: 'Bearer mine' } }), 'Bearer mine');
  assert.equal(await page.evaluate(async () =>
    (await (await fetch(new Request('/api/echo', { headers: { Authorization: 'Basic x' } }))).json()).authorization), 'Basic x');
  assert.equal(await seen(other.origin + '/api/echo'), null);
  assert.equal(await seen('/auth/logout', { method: 'POST' }), 'Bearer ' + TOKEN);
  assert.deepEqual(calls.filter((c) => c.command === 'desktop_token'), [{ command: 'desktop_token', args: {} }]);
  await context.close();
});

test('token-carrying requests refuse redirects; other origins follow them', async () => {
  const { page, context } = await openPage();
  const outcome = await page.evaluate(() => fetch('/api/redirect').then(() => 'followed', (e) => e.name));
  assert.equal(outcome, 'TypeError');
  const elsewhere = await page.evaluate((url) => fetch(url).then((r) => r.status), other.origin + '/api/redirect');
  assert.equal(elsewhere, 200);
  await context.close();
});

test('a 401 and a logout show the reconnect panel; the signed-out mark stops the key', async () => {
  let { page, context } = await openPage();
  assert.equal(await panelShown(page), false);
  assert.equal((await fetchAuth(page, '/api/401')).status, 401);
  assert.equal(await panelShown(page), true);
  await context.close();

  ({ page, context } = await openPage());
  await fetchAuth(page, '/auth/logout', { method: 'POST' });
  assert.equal(await page.evaluate(() => sessionStorage.getItem('plenovarDesktopSignedOut')), '1');
  assert.equal(await panelShown(page), true);
  await page.reload();
  await page.waitForSelector('#desktop-reconnect');
  assert.equal((await fetchAuth(page, '/api/echo')).body.authorization, null);
  await context.close();
});

test('an empty or failed token request shows the panel; without the invoke entry nothing happens', async () => {
  for (const answer of [() => '', () => { throw 'Googleで接続してください'; }]) {
    const { page, calls, context } = await openPage(answer);
    await page.waitForSelector('#desktop-reconnect');
    assert.equal((await fetchAuth(page, '/api/echo')).body.authorization, null);
    assert.equal(calls.filter((c) => c.command === 'desktop_token').length, 1);
    assert.equal(await page.evaluate(() => document.getElementById('desktop-reconnect').textContent.includes('Googleで接続してください')), false);
    await context.close();
  }
  const { page, context } = await openPage(undefined, { invoke: false });
  assert.equal((await fetchAuth(page, '/api/echo')).body.authorization, null);
  assert.equal((await fetchAuth(page, '/api/401')).status, 401);
  assert.equal(await panelShown(page), false);
  await context.close();
});

test('the reconnect panel starts the sign-in once and reopens on failure', async () => {
  let configure = () => 'ブラウザーでGoogleログインしてください。接続後、アプリへ自動で戻ります';
  const { page, calls, context } = await openPage((command, args) => {
    if (command === 'desktop_token') return '';
    if (args.name === 'configure') return configure();
    return null;
  });
  await page.waitForSelector('#desktop-reconnect');
  const panel = await page.evaluate(() => {
    const p = document.getElementById('desktop-reconnect');
    return { tags: [...p.children].map((e) => e.tagName + ':' + e.textContent), style: p.getAttribute('style') };
  });
  assert.deepEqual(panel.tags, ['H1:接続が切れました', 'P:', 'BUTTON:Googleで接続', 'BUTTON:アプリの更新']);
  assert.match(panel.style, /position: fixed/);

  const connect = page.locator('#desktop-reconnect button', { hasText: 'Googleで接続' });
  const message = page.locator('#desktop-reconnect p');
  await connect.click();
  await page.waitForFunction(() => document.querySelector('#desktop-reconnect p').textContent !== '');
  assert.equal(await message.textContent(), 'ブラウザーでGoogleログインしてください。接続後、アプリへ自動で戻ります');
  assert.equal(await connect.isDisabled(), true);

  await page.evaluate(() => window.dispatchEvent(new Event('plenovar-reconnect-failed')));
  assert.equal(await connect.isDisabled(), false);
  assert.equal(await message.textContent(), '接続が完了しませんでした。もう一度お試しください。');

  configure = () => { throw 'だめ'; };
  await connect.click();
  await page.waitForFunction(() => document.querySelector('#desktop-reconnect p').textContent.startsWith('接続を開始'));
  assert.equal(await message.textContent(), '接続を開始できませんでした。もう一度お試しください。');
  assert.equal(await connect.isDisabled(), false);

  await page.locator('#desktop-reconnect button', { hasText: 'アプリの更新' }).click();
  await page.waitForFunction(() => true);
  const actions = calls.filter((c) => c.command === 'desktop_action').map((c) => c.args.name);
  assert.deepEqual(actions.slice(0, 2), ['configure', 'configure']);
  await page.waitForTimeout(100);
  assert.deepEqual(calls.filter((c) => c.command === 'desktop_action').map((c) => c.args.name), ['configure', 'configure', 'updates']);
  await context.close();
});

test('the script stays out of other origins and of frames', async () => {
  const context = await env.browser.newContext();
  const page = await context.newPage();
  const calls = await stubInvoke(page, () => TOKEN);
  await page.addInitScript({ content: cloudAuthScript(other.origin) });
  await page.goto(env.site.origin + '/ui/');
  assert.equal((await fetchAuth(page, '/api/echo')).body.authorization, null);
  assert.equal(calls.length, 0);
  await context.close();

  // A frame of the cloud origin inside the cloud page gets neither the key
  // nor a token request of its own, and a 401 there opens no panel.
  const own = await openPage();
  await own.page.evaluate(() => new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.src = '/ui/index.html';
    frame.onload = resolve;
    document.body.appendChild(frame);
  }));
  const frame = own.page.frames().find((f) => f !== own.page.mainFrame());
  const inFrame = await frame.evaluate(async () => (await (await fetch('/api/echo')).json()).authorization);
  assert.equal(inFrame, null);
  await frame.evaluate(() => fetch('/api/401'));
  assert.equal(await frame.evaluate(() => !!document.getElementById('desktop-reconnect')), false);
  assert.equal((await fetchAuth(own.page, '/api/echo')).body.authorization, 'Bearer ' + TOKEN);
  assert.equal(own.calls.filter((c) => c.command === 'desktop_token').length, 1);
  await own.context.close();
});

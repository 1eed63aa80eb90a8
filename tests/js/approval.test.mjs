// The approval page (ui/approval.html + approval.js) in headless Chromium,
// served over a local http server with the pages' content security policy,
// with a stub invoke entry standing in for approval_command.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openAppPage, useBrowser, waitUntil } from './support/harness.mjs';

const SETTLE_MS = 1200;
const A = 'a'.repeat(32);
const B = 'b'.repeat(32);

const env = useBrowser({ appPages: true });

// A page whose approval_command answers come from `answer(args)`. The page
// notes, by its own clock, when the summary text and the buttons' state
// change, so the settle delay can be measured where it happens.
async function openApproval(answer) {
  return openAppPage(env, 'approval.html', (command, args) => answer(args), (page) => page.addInitScript(() => {
    window.__changes = [];
    document.addEventListener('DOMContentLoaded', () => {
      const note = (what) => window.__changes.push({ what, at: performance.now() });
      new MutationObserver(() => note('summary:' + document.getElementById('summary').textContent))
        .observe(document.getElementById('summary'), { childList: true, characterData: true, subtree: true });
      new MutationObserver(() => note('error:' + document.getElementById('error').textContent))
        .observe(document.getElementById('error'), { childList: true, characterData: true, subtree: true });
      new MutationObserver(() => note(document.getElementById('approve').disabled ? 'disabled' : 'enabled'))
        .observe(document.getElementById('approve'), { attributes: true, attributeFilter: ['disabled'] });
    });
  }));
}

const text = (page, id) => page.locator(`#${id}`).textContent();
const enabled = async (page) => !(await page.locator('#approve').isDisabled()) && !(await page.locator('#reject').isDisabled());
const disabled = async (page) => (await page.locator('#approve').isDisabled()) && (await page.locator('#reject').isDisabled());
const card = (id, summary, detail) => ({ id, summary, detail });

// Milliseconds from the summary turning to `summary` until the buttons were
// enabled after it.
async function settleTime(page, summary) {
  const changes = await page.evaluate(() => window.__changes);
  const shown = changes.findLast((change) => change.what === 'summary:' + summary);
  const ready = changes.find((change) => change.what === 'enabled' && change.at >= shown.at);
  return ready.at - shown.at;
}

test('the page as shipped', async () => {
  const { page, violations } = await openApproval(() => ({ cards: [] }));
  assert.equal(await page.getAttribute('html', 'lang'), 'ja');
  assert.equal(await page.title(), '操作の確認');
  assert.equal(await page.locator('main h1').textContent(), '外部AIからの操作の確認');
  assert.equal(await page.locator('main > p').first().textContent(),
    'AIが次の操作を求めています。内容を確かめて選んでください。');
  assert.equal(await page.locator('#summary').getAttribute('aria-live'), 'polite');
  assert.equal(await page.locator('#error').getAttribute('role'), 'alert');
  assert.equal(await page.locator('#approve').textContent(), '実行する');
  assert.equal(await page.locator('#reject').textContent(), '取り消す');
  const detail = await page.locator('#detail').evaluate((element) => {
    const style = getComputedStyle(element);
    return { tag: element.tagName, maxHeight: style.maxHeight, overflowY: style.overflowY, whiteSpace: style.whiteSpace };
  });
  assert.deepEqual(detail, { tag: 'PRE', maxHeight: '260px', overflowY: 'auto', whiteSpace: 'pre-wrap' });
  assert.equal(await page.locator('.actions').evaluate((e) => getComputedStyle(e).display), 'flex');
  assert.equal(await disabled(page), true);
  assert.deepEqual(violations, []);
  await page.close();
});

test('lists at once and then every second, and shows member texts', async () => {
  const { page, calls } = await openApproval(() => ({
    cards: [card(A, { kind: 'send' }, 0), card(B, 'second', 'x')],
  }));
  await waitUntil(() => calls.length >= 3);
  assert.ok(calls.every((call) => call.command === 'approval_command' && call.args.action === 'list'));
  assert.deepEqual(calls[0].args, { action: 'list' });
  assert.equal(await text(page, 'summary'), '[object Object]');
  assert.equal(await text(page, 'detail'), '');
  await page.close();

  for (const [value, shown] of [[null, ''], [false, ''], ['', ''], [undefined, ''], [12, '12'], [true, 'true'],
    ['line 1\nline 2', 'line 1\nline 2']]) {
    const { page: next } = await openApproval(() => ({ cards: [{ id: A, summary: value, detail: value }] }));
    await waitUntil(async () => (await enabled(next)));
    assert.equal(await text(next, 'summary'), shown, String(value));
    assert.equal(await text(next, 'detail'), shown, String(value));
    await next.close();
  }
});

test('two requests: the first is decided, the second follows with its own settle time', async () => {
  let cards = [card(A, '一件目', 'detail A'), card(B, '二件目', 'detail B')];
  const { page, calls } = await openApproval((args) => {
    if (args.action === 'decide') cards = cards.filter((c) => c.id !== args.id);
    return { cards };
  });
  await waitUntil(async () => (await text(page, 'summary')) === '一件目');
  assert.equal(await text(page, 'detail'), 'detail A');
  await waitUntil(() => enabled(page));
  assert.ok((await settleTime(page, '一件目')) >= SETTLE_MS - 5);

  await page.getByRole('button', { name: '実行する' }).click();
  await waitUntil(async () => (await text(page, 'summary')) === '二件目');
  assert.deepEqual(calls.find((call) => call.args.action === 'decide').args, { action: 'decide', id: A, approve: true });
  assert.equal(await disabled(page), true);
  await waitUntil(() => enabled(page));
  assert.ok((await settleTime(page, '二件目')) >= SETTLE_MS - 5);

  await page.getByRole('button', { name: '取り消す' }).click();
  await waitUntil(async () => (await text(page, 'summary')) === '');
  assert.deepEqual(calls.filter((call) => call.args.action === 'decide').at(-1).args,
    { action: 'decide', id: B, approve: false });
  assert.equal(await disabled(page), true);
  await page.close();
});

test('a request that arrives while one is shown does not replace it', async () => {
  let cards = [card(A, 'shown', '')];
  const { page, calls } = await openApproval(() => ({ cards }));
  await waitUntil(() => enabled(page));
  cards = [card(B, 'newer', ''), card(A, 'shown', '')];
  const seen = calls.length;
  await waitUntil(() => calls.length >= seen + 2);
  assert.equal(await text(page, 'summary'), 'shown');
  assert.equal(await enabled(page), true);

  // Gone from the list (decided elsewhere, or aged out): the next one shows.
  cards = [card(B, 'newer', '')];
  await waitUntil(async () => (await text(page, 'summary')) === 'newer');
  assert.equal(await disabled(page), true);
  await page.close();
});

test('failures show their text; a failed decision lists again', async () => {
  let failList = true;
  let cards = [card(A, 'one', '')];
  const { page, calls } = await openApproval((args) => {
    if (args.action === 'decide') throw '確認が期限切れです';
    if (failList) throw '確認を読めません';
    return { cards };
  });
  await waitUntil(async () => (await text(page, 'error')) === '確認を読めません');
  failList = false;
  await waitUntil(async () => (await text(page, 'summary')) === 'one');
  assert.equal(await text(page, 'error'), '');
  await waitUntil(() => enabled(page));

  cards = [card(B, 'two', '')];
  await page.getByRole('button', { name: '実行する' }).click();
  // Shown, then cleared by the list that follows the failed decision.
  await waitUntil(async () => (await page.evaluate(() => window.__changes))
    .some((change) => change.what === 'error:確認が期限切れです'));
  const decideAt = calls.findIndex((call) => call.args.action === 'decide');
  assert.deepEqual(calls[decideAt + 1]?.args, { action: 'list' });
  await waitUntil(async () => (await text(page, 'summary')) === 'two');
  assert.equal(await text(page, 'error'), '');
  await page.close();
});

test('a decision in flight holds the page: no second call, no new card', async () => {
  let release;
  const cards = [card(A, 'first', ''), card(B, 'second', '')];
  const { page, calls } = await openApproval((args) => {
    if (args.action === 'decide') return new Promise((resolve) => { release = () => resolve({ cards: [cards[1]] }); });
    return { cards: args.action === 'list' && release ? [cards[1]] : cards };
  });
  await waitUntil(() => enabled(page));
  await page.getByRole('button', { name: '実行する' }).click();
  await waitUntil(() => release !== undefined);
  const seen = calls.length;
  await waitUntil(() => calls.length >= seen + 2);  // lists go on, their answers wait
  assert.equal(await text(page, 'summary'), 'first');
  assert.equal(await disabled(page), true);
  assert.equal(calls.filter((call) => call.args.action === 'decide').length, 1);
  release();
  await waitUntil(async () => (await text(page, 'summary')) === 'second');
  await page.close();
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CLOUD_ORIGIN, stubInvoke, uiText, useBrowser } from './support/harness.mjs';

const ID = '0123456789abcdef0123456789abcdef';

const env = useBrowser({ cloudSite: true });

// `endpoint(request)` answers the requests under /ai-access: an object
// {status, body} (body as text or JSON), 'abort', 'redirect', or a promise
// of one of these.
async function openPage(endpoint = () => ({ status: 404, body: {} }), pageObjects = null) {
  const context = await env.browser.newContext();
  const page = await context.newPage();
  const calls = await stubInvoke(page, () => null);
  const requests = [];
  await page.route((url) => url.pathname.startsWith('/ai-access'), async (route) => {
    const request = route.request();
    const seen = {
      method: request.method(),
      path: new URL(request.url()).pathname,
      contentType: request.headers()['content-type'] ?? null,
      body: request.postData(),
    };
    requests.push(seen);
    const answer = await endpoint(seen, requests.length);
    if (answer === 'hang') return;
    if (answer === 'abort') return route.abort().catch(() => {});
    if (answer === 'redirect') {
      return route.fulfill({ status: 302, headers: { Location: '/ai-access/other' } }).catch(() => {});
    }
    const body = typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body);
    await route.fulfill({ status: answer.status, contentType: 'application/json', body }).catch(() => {});
  });
  if (pageObjects) await page.addInitScript(pageObjects);
  const script = uiText('cloud-ai-bridge.js').replaceAll(CLOUD_ORIGIN, env.site.origin);
  await page.addInitScript({ content: script });
  await page.goto(env.site.origin + '/ui/');
  return { page, calls, requests, context };
}

function send(page, data, session = 's1') {
  return page.evaluate(([d, s]) => {
    window.dispatchEvent(new CustomEvent('plenovar-native-ai-request', { detail: { data: d, session: s } }));
  }, [data, session]);
}

async function until(condition, what) {
  const deadline = Date.now() + 30000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 10));
  }
}

// The answers, once there are `count` of them.
async function answers(calls, count) {
  await until(() => calls.length >= count, count + ' answers');
  for (const call of calls) assert.equal(call.command, 'ai_reply');
  return calls.map((call) => call.args);
}

// An answered screen request after the requests that must stay unanswered:
// the event handlers run in order, so nothing else was answered before it.
async function onlyMarkerAnswered(page, calls) {
  await send(page, { type: 'plenovar-ai-screen-request' }, 'marker');
  const all = await answers(calls, 1);
  assert.deepEqual(all.map((a) => a.session), ['marker']);
}

test('screen request answers what the page object captures, or null', async () => {
  const { page, calls, context } = await openPage(undefined, () => {
    let n = 0;
    window.PlenovarScreenContext = { capture: () => (n++ === 0 ? { view: 'day' } : '') };
  });
  await send(page, { type: 'plenovar-ai-screen-request' }, 'a');
  await send(page, { type: 'plenovar-ai-screen-request' }, 'b');
  assert.deepEqual(await answers(calls, 2), [
    { session: 'a', data: { type: 'plenovar-ai-screen', screen: { view: 'day' } } },
    { session: 'b', data: { type: 'plenovar-ai-screen', screen: null } },
  ]);
  await context.close();

  const bare = await openPage();
  await send(bare.page, { type: 'plenovar-ai-screen-request' }, 'mcp');
  assert.deepEqual(await answers(bare.calls, 1),
    [{ session: 'mcp', data: { type: 'plenovar-ai-screen', screen: null } }]);
  await bare.context.close();
});

test('requests without data or a string session, and unknown types, are ignored', async () => {
  const { page, calls, context } = await openPage();
  await page.evaluate(() => {
    window.dispatchEvent(new CustomEvent('plenovar-native-ai-request'));
    window.dispatchEvent(new CustomEvent('plenovar-native-ai-request', { detail: { data: null, session: 's' } }));
  });
  await send(page, { type: 'plenovar-ai-screen-request' }, 5);
  await send(page, { type: 'plenovar-ai-ready' });
  await onlyMarkerAnswered(page, calls);
  await context.close();
});

test('open setting calls the settings links and never answers', async () => {
  const { page, calls, context } = await openPage(undefined, () => {
    window.opened = [];
    window.PlenovarSettingsLinks = { open: (id, arg) => window.opened.push([id, arg]) };
  });
  await send(page, { type: 'plenovar-ai-open-setting', id: 'staff', arg: 'x' });
  await send(page, { type: 'plenovar-ai-open-setting', id: 'office' });
  await send(page, { type: 'plenovar-ai-open-setting', id: 'a'.repeat(65) });
  await send(page, { type: 'plenovar-ai-open-setting', id: 'office', arg: 5 });
  await send(page, { type: 'plenovar-ai-open-setting', id: 7 });
  await onlyMarkerAnswered(page, calls);
  assert.deepEqual(await page.evaluate(() => window.opened), [['staff', 'x'], ['office', '']]);
  await context.close();
});

test('open screen checks view, arg, panel and staff before asking the screen links', async () => {
  const { page, calls, context } = await openPage(undefined, () => {
    window.targets = [];
    window.PlenovarScreenLinks = {
      open: (target) => {
        window.targets.push(target);
        return target.arg === '2099-01-01' ? Promise.reject(new Error('no')) : Promise.resolve('shown');
      },
    };
  });
  const cases = [
    [{ view: 'day', arg: '2025-01-02' }, { view: 'day', arg: '2025-01-02' }],
    [{ view: 'day', arg: '2025-01-02', panel: 'staff', staff_id: 'A_1-b' },
      { view: 'day', arg: '2025-01-02', panel: 'staff', staff_id: 'A_1-b' }],
    [{ view: 'day', arg: '2025-01-02', panel: 'unassigned' }, { view: 'day', arg: '2025-01-02', panel: 'unassigned' }],
    [{ view: 'visits', arg: '9999-99-99' }, { view: 'visits', arg: '9999-99-99' }],
    [{ view: 'today', arg: 'tomorrow' }, { view: 'today', arg: 'tomorrow' }],
    [{ view: 'month', arg: '2025-01', panel: 'calendar' }, { view: 'month', arg: '2025-01', panel: 'calendar' }],
    [{ view: 'patterns', arg: 5 }, { view: 'patterns', arg: '' }],
    [{ view: 'day', arg: '2025-1-02' }, null],
    [{ view: 'month', arg: '2025-01-02' }, null],
    [{ view: 'today', arg: 'yesterday' }, null],
    [{ view: 'documents', arg: 'x' }, null],
    [{ view: 'toString', arg: '' }, null],
    [{ view: 'day', arg: '2025-01-02', panel: 'staff' }, null],
    [{ view: 'day', arg: '2025-01-02', staff_id: 'A' }, null],
    [{ view: 'day', arg: '2025-01-02', panel: 'calendar' }, null],
    [{ view: 'visits', arg: '2025-01-02', panel: 'staff', staff_id: 'A' }, null],
    [{ view: 'day', arg: '2025-01-02', panel: null }, null],
    [{ view: 'day', arg: '2025-01-02', panel: 'staff', staff_id: '職員' }, null],
    [{ view: 'day', arg: '2025-01-02', panel: 'staff', staff_id: 'a'.repeat(65) }, null],
  ];
  for (const [request] of cases) await send(page, { type: 'plenovar-ai-open-screen', id: ID, ...request });
  const all = await answers(calls, cases.length);
  const targets = await page.evaluate(() => window.targets);
  assert.deepEqual(targets, cases.filter(([, target]) => target).map(([, target]) => target));
  for (const answer of all) assert.deepEqual(Object.keys(answer.data).sort(), ['id', 'opened', 'type']);
  assert.deepEqual(all.map((a) => a.data.opened), cases.map(([, target]) => (target ? 'shown' : false)));

  // A rejected open answers false; a request id that is not 32 lower-case
  // hex digits opens all the same, unanswered.
  calls.length = 0;
  await send(page, { type: 'plenovar-ai-open-screen', id: ID, view: 'day', arg: '2099-01-01' }, 'mcp');
  assert.deepEqual(await answers(calls, 1), [
    { session: 'mcp', data: { type: 'plenovar-ai-screen-opened', id: ID, opened: false } }]);
  calls.length = 0;
  await send(page, { type: 'plenovar-ai-open-screen', id: ID.toUpperCase(), view: 'day', arg: '2025-03-04' });
  await page.waitForFunction(() => window.targets.some((t) => t.arg === '2025-03-04'));
  await onlyMarkerAnswered(page, calls);
  await context.close();
});

test('without the screen links, day and month move the location hash', async () => {
  const { page, calls, context } = await openPage();
  await send(page, { type: 'plenovar-ai-open-screen', id: ID, view: 'day', arg: '2025-01-02', panel: 'staff', staff_id: 'S1' });
  assert.equal((await answers(calls, 1))[0].data.opened, true);
  assert.equal(await page.evaluate(() => location.hash), '#/day/2025-01-02');
  await send(page, { type: 'plenovar-ai-open-screen', id: ID, view: 'month', arg: '2025-02' });
  await send(page, { type: 'plenovar-ai-open-screen', id: ID, view: 'visits', arg: '2025-01-02' });
  const all = await answers(calls, 3);
  assert.deepEqual(all.map((a) => a.data.opened), [true, true, false]);
  assert.equal(await page.evaluate(() => location.hash), '#/month/2025-02');
  await context.close();
});

test('tools read and save go to /ai-access/tools and answer with the body or a text', async () => {
  const statuses = [200, 200, 404, 403, 500];
  const { page, calls, requests, context } = await openPage((request, n) => {
    if (n > statuses.length) return n === statuses.length + 1 ? 'abort' : 'redirect';
    return { status: statuses[n - 1], body: { tools: { a: true }, labels: { a: 'A' } } };
  });
  const tools = (requestId, action, extra = {}) => ({ type: 'plenovar-ai-tools', requestId, action, ...extra });
  const expected = [
    { ok: true, tools: { a: true }, labels: { a: 'A' } },
    { ok: true, tools: { a: true }, labels: { a: 'A' } },
    { ok: false, error: '本体がこの設定にまだ対応していません。' },
    { ok: false, error: 'この職員では設定できません。' },
    { ok: false, error: '設定を読み書きできませんでした。' },
    { ok: false, error: '本体に接続できません。' },
    { ok: false, error: '本体に接続できません。' },
  ];
  for (let i = 0; i < expected.length; i++) {
    await send(page, i === 1 ? tools('r1', 'save', { tools: { show_day: true, b_c: false } }) : tools('r' + i, 'read'));
    const answer = (await answers(calls, i + 1))[i];
    assert.deepEqual(answer, {
      session: 's1',
      data: { type: 'plenovar-ai-tools-result', requestId: 'r' + i, ...expected[i] },
    });
  }
  assert.deepEqual(requests[0], { method: 'GET', path: '/ai-access/tools', contentType: null, body: null });
  assert.deepEqual(requests[1], {
    method: 'PUT', path: '/ai-access/tools', contentType: 'application/json',
    body: '{"tools":{"show_day":true,"b_c":false}}',
  });
  await context.close();
});

test('a malformed tools save is refused without asking the cloud', async () => {
  const { page, calls, requests, context } = await openPage();
  const seventeen = Object.fromEntries([...Array(17)].map((_, i) => ['k' + String.fromCharCode(97 + i), true]));
  const bad = [seventeen, { Upper: true }, { a: 'yes' }, [true], null, { ['a'.repeat(41)]: true }, { '': true }];
  for (const toolsValue of bad) {
    await send(page, { type: 'plenovar-ai-tools', requestId: 'r', action: 'save', tools: toolsValue });
  }
  const all = await answers(calls, bad.length);
  for (const answer of all) {
    assert.deepEqual(answer.data, { type: 'plenovar-ai-tools-result', requestId: 'r', ok: false, error: '設定の形式を確認できません。' });
  }
  calls.length = 0;
  await send(page, { type: 'plenovar-ai-tools', requestId: 'r', action: 'delete' });
  await send(page, { type: 'plenovar-ai-tools', requestId: 'x'.repeat(81), action: 'read' });
  await send(page, { type: 'plenovar-ai-tools', requestId: 5, action: 'read' });
  await onlyMarkerAnswered(page, calls);
  assert.equal(requests.length, 0);
  await context.close();
});

function grantEndpoint(script) {
  return (request, n) => script(request, n) ?? { status: 500, body: {} };
}

test('grant writes allow_placement true and answers from the body', async () => {
  const bodies = [
    { status: 200, body: { allow_placement: true, date: '2025-01-02', expires_at: 'T' } },
    { status: 200, body: { allow_placement: true, date: '2025-01-03', expires_at: 'T' } },
    { status: 403, body: {} },
    { status: 500, body: {} },
    'abort',
    { status: 200, body: 'not json' },
  ];
  const { page, calls, requests, context } = await openPage((request, n) => bodies[n - 1]);
  const expected = [
    { saved: true, ok: true, expires_at: 'T' },
    { saved: true, ok: false, expires_at: 'T' },
    { ok: false, rejected: true, error: 'この職員には配置変更を許可する権限がありません。' },
    { ok: false, rejected: true, error: '許可を保存できませんでした。' },
    { ok: false, saved: true, error: '本体に接続できません。' },
    { ok: false, saved: true, error: '許可を確認できませんでした。' },
  ];
  for (let i = 0; i < expected.length; i++) {
    await send(page, { type: 'plenovar-ai-grant', requestId: 'g' + i, date: '2025-01-02' });
    const answer = (await answers(calls, i + 1))[i];
    assert.deepEqual(answer.data, { type: 'plenovar-ai-grant-result', requestId: 'g' + i, date: '2025-01-02', ...expected[i] });
  }
  assert.deepEqual(requests[0], {
    method: 'PUT', path: '/ai-access', contentType: 'application/json',
    body: '{"allow_placement":true,"date":"2025-01-02"}',
  });

  calls.length = 0;
  await send(page, { type: 'plenovar-ai-grant', requestId: 'd', date: '2025/01/02' });
  await send(page, { type: 'plenovar-ai-grant', requestId: 'd', date: 20250102 });
  assert.deepEqual((await answers(calls, 2)).map((a) => a.data), [
    { type: 'plenovar-ai-grant-result', requestId: 'd', date: '2025/01/02', ok: false, rejected: true, error: '日付を確認できません。' },
    { type: 'plenovar-ai-grant-result', requestId: 'd', date: 20250102, ok: false, rejected: true, error: '日付を確認できません。' },
  ]);
  await context.close();
});

test('one grant at a time, and a revoke during the write closes the grant again', async () => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const { page, calls, requests, context } = await openPage(grantEndpoint((request) => {
    const body = request.body && JSON.parse(request.body);
    if (request.method === 'PUT' && body.allow_placement) {
      return held.then(() => ({ status: 200, body: { allow_placement: true, date: '2025-01-02' } }));
    }
    if (request.method === 'PUT') return { status: 200, body: {} };
    return { status: 200, body: { allow_placement: false, date: '2025-01-02' } };
  }));
  await send(page, { type: 'plenovar-ai-grant', requestId: 'g1', date: '2025-01-02' });
  await until(() => requests.length === 1, 'the grant write');
  await send(page, { type: 'plenovar-ai-grant', requestId: 'g2', date: '2025-01-05' });
  assert.deepEqual((await answers(calls, 1))[0].data, {
    type: 'plenovar-ai-grant-result', requestId: 'g2', date: '2025-01-05',
    ok: false, rejected: true, error: 'ほかの許可を保存しています。',
  });
  await send(page, { type: 'plenovar-ai-grant', requestId: 'r1', date: '2025-01-02', revoke: true });
  assert.deepEqual((await answers(calls, 2))[1].data, {
    type: 'plenovar-ai-grant-result', requestId: 'r1', date: '2025-01-02', ok: true, revoked: true,
  });
  release();
  assert.deepEqual((await answers(calls, 3))[2].data, {
    type: 'plenovar-ai-grant-result', requestId: 'g1', date: '2025-01-02',
    ok: false, saved: true, error: '許可を取り消しました。',
  });
  assert.deepEqual(requests.map((r) => [r.method, r.body]), [
    ['PUT', '{"allow_placement":true,"date":"2025-01-02"}'],
    ['PUT', '{"allow_placement":false,"date":"2025-01-02"}'],
    ['GET', null],
    ['PUT', '{"allow_placement":false,"date":"2025-01-02"}'],
    ['GET', null],
  ]);
  // The next grant is free to start.
  calls.length = 0;
  await send(page, { type: 'plenovar-ai-grant', requestId: 'g3', date: '2025-01-06' });
  assert.equal((await answers(calls, 1))[0].data.requestId, 'g3');
  await context.close();
});

test('a revoke retries up to three times and reads the grant back', async () => {
  const readBacks = [
    { status: 200, body: { allow_placement: true, date: '2025-01-02' } },  // still open
    { status: 500, body: {} },  // an error page proves nothing
    { status: 200, body: { allow_placement: true, date: '2025-01-09' } },  // another day's grant
  ];
  const { page, calls, requests, context } = await openPage((request) => {
    if (request.method === 'PUT') return { status: 200, body: {} };
    return readBacks[requests.filter((r) => r.method === 'GET').length - 1];
  });
  await send(page, { type: 'plenovar-ai-grant', requestId: 'r', date: '2025-01-02', revoke: true });
  assert.deepEqual((await answers(calls, 1))[0].data, {
    type: 'plenovar-ai-grant-result', requestId: 'r', date: '2025-01-02', ok: true, revoked: true,
  });
  assert.equal(requests.length, 6);
  await context.close();
});

test('a revoke whose attempts all fail answers after three timed attempts', async () => {
  const { page, calls, requests, context } = await openPage(() => 'hang');
  const started = Date.now();
  await send(page, { type: 'plenovar-ai-grant', requestId: 'r', date: '2025-01-02', revoke: true });
  assert.deepEqual((await answers(calls, 1))[0].data, {
    type: 'plenovar-ai-grant-result', requestId: 'r', date: '2025-01-02', ok: false, revoked: false,
    error: '許可を取り消せませんでした。本体で解除してください。',
  });
  const elapsed = Date.now() - started;
  assert.equal(requests.length, 3);
  // Three attempts of 4,000 ms, each followed by 500 ms.
  assert.ok(elapsed >= 13000, `answered after ${elapsed} ms`);
  await context.close();
});

test('authorize asks for a connection token once at a time', async () => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const answersByCall = [
    () => held.then(() => ({ status: 200, body: { token: 'tok' } })),
    () => ({ status: 401, body: {} }),
    () => ({ status: 200, body: {} }),
  ];
  const { page, calls, requests, context } = await openPage((request, n) => answersByCall[n - 1]());
  await send(page, { type: 'plenovar-ai-authorize', requestId: 'a1' });
  await until(() => requests.length === 1, 'the token request');
  await send(page, { type: 'plenovar-ai-authorize', requestId: 'a2' });
  await send(page, { type: 'plenovar-ai-authorize', requestId: 'x'.repeat(81) });
  release();
  assert.deepEqual((await answers(calls, 1))[0].data, { type: 'plenovar-ai-token', requestId: 'a1', token: 'tok' });
  assert.deepEqual(requests[0], {
    method: 'POST', path: '/ai-access/connection', contentType: 'application/json', body: '{}',
  });
  const error = '接続できません。本体のログインと接続キーを確認してください。';
  await send(page, { type: 'plenovar-ai-authorize', requestId: 'a3' });
  assert.deepEqual((await answers(calls, 2))[1].data, { type: 'plenovar-ai-token', requestId: 'a3', error });
  await send(page, { type: 'plenovar-ai-authorize', requestId: 'a4' });
  assert.deepEqual((await answers(calls, 3))[2].data, { type: 'plenovar-ai-token', requestId: 'a4', error });
  assert.equal(requests.length, 3);
  await context.close();
});

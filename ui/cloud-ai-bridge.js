// The cloud page's side of the AI relay: it carries out the requests of the
// AI views (and the screen moves of the session "mcp") with the signed-in
// user's own login, and answers each one through ai_reply.
(function () {
  'use strict';
  var HOME_ORIGIN = 'https://schedule-frontend.production.home-care-offices.plenovar-cloud.jp';
  if (window.top !== window || location.origin !== HOME_ORIGIN) return;

  var issuing = false;
  var granting = false;
  var closing = new Set();

  var DATE = /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/;
  var MONTH = /^[0-9]{4}-[0-9]{2}$/;
  var VIEWS = {
    day: 'date',
    visits: 'date',
    today: 'today',
    month: 'month',
    'month-settings': 'month',
    transfer: 'month',
    patterns: 'none',
    documents: 'none'
  };
  var PANELS = { day: ['staff', 'unassigned'], month: ['calendar'] };
  var JSON_HEADERS = { 'Content-Type': 'application/json' };

  function reply(session, data) {
    try {
      var entry = window.__PLENOVAR__;
      Promise.resolve(entry.invoke('ai_reply', { session: session, data: data }))
        .catch(function () {});
    } catch (ignored) {
      // The view that asked has no answer then; nothing to do here.
    }
  }

  function withMembers(base, extra) {
    Object.keys(extra).forEach(function (key) { base[key] = extra[key]; });
    return base;
  }

  function isRequestId(value) {
    return typeof value === 'string' && value.length <= 80;
  }

  function pause(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  function hasPageObject(name) {
    var object = window[name];
    return object ? object : null;
  }

  // a. What the cloud page shows now.
  function screenRequest(session) {
    var context = hasPageObject('PlenovarScreenContext');
    var screen = context ? context.capture() : null;
    reply(session, { type: 'plenovar-ai-screen', screen: screen || null });
  }

  // b. A settings page; never answered.
  function openSetting(data) {
    if (typeof data.id !== 'string' || data.id.length > 64) return;
    if (data.arg !== undefined && typeof data.arg !== 'string') return;
    var links = hasPageObject('PlenovarSettingsLinks');
    if (links) links.open(data.id, data.arg || '');
  }

  function argFits(kind, arg) {
    if (kind === 'date') return DATE.test(arg);
    if (kind === 'month') return MONTH.test(arg);
    if (kind === 'today') return arg === 'today' || arg === 'tomorrow' || DATE.test(arg);
    return arg === '';
  }

  // c. A screen of the schedule; resolves to what counts as opened.
  function openScreen(data) {
    var view = data.view;
    if (!Object.prototype.hasOwnProperty.call(VIEWS, view)) return Promise.resolve(false);
    var arg = typeof data.arg === 'string' ? data.arg : '';
    var panel = data.panel === undefined ? '' : data.panel;
    var staff = data.staff_id === undefined ? '' : data.staff_id;
    if (!argFits(VIEWS[view], arg)) return Promise.resolve(false);
    if (typeof panel !== 'string' || typeof staff !== 'string') return Promise.resolve(false);
    var panels = Object.prototype.hasOwnProperty.call(PANELS, view) ? PANELS[view] : [];
    if (panel !== '' && panels.indexOf(panel) === -1) return Promise.resolve(false);
    if ((staff !== '') !== (panel === 'staff')) return Promise.resolve(false);
    if (staff !== '' && !/^[A-Za-z0-9_-]{1,64}$/.test(staff)) return Promise.resolve(false);

    var target = { view: view, arg: arg };
    if (panel !== '') target.panel = panel;
    if (staff !== '') target.staff_id = staff;
    var links = hasPageObject('PlenovarScreenLinks');
    if (links) {
      return Promise.resolve()
        .then(function () { return links.open(target); })
        .catch(function () { return false; });
    }
    if (view === 'day' || view === 'month') {
      location.hash = '#/' + view + '/' + arg;
      return Promise.resolve(true);
    }
    return Promise.resolve(false);
  }

  function screenMove(data, session) {
    var answered = /^[0-9a-f]{32}$/.test(String(data.id));
    openScreen(data).then(function (opened) {
      if (answered) {
        reply(session, { type: 'plenovar-ai-screen-opened', id: data.id, opened: opened });
      }
    });
  }

  function validTools(tools) {
    if (!tools || typeof tools !== 'object' || Array.isArray(tools)) return false;
    var keys = Object.keys(tools);
    if (keys.length > 16) return false;
    return keys.every(function (key) {
      return /^[a-z_]{1,40}$/.test(key) && typeof tools[key] === 'boolean';
    });
  }

  // d. Which tools the AI may use.
  function toolsRequest(data, session) {
    var requestId = data.requestId;
    if (!isRequestId(requestId)) return;
    function answer(extra) {
      reply(session, withMembers({ type: 'plenovar-ai-tools-result', requestId: requestId }, extra));
    }
    var init;
    if (data.action === 'save') {
      if (!validTools(data.tools)) {
        answer({ ok: false, error: '設定の形式を確認できません。' });
        return;
      }
      init = {
        method: 'PUT',
        headers: JSON_HEADERS,
        body: JSON.stringify({ tools: data.tools }),
        redirect: 'error'
      };
    } else if (data.action === 'read') {
      init = { redirect: 'error' };
    } else {
      return;
    }
    fetch('/ai-access/tools', init)
      .then(function (response) {
        if (!response.ok) {
          var error = response.status === 404 ? '本体がこの設定にまだ対応していません。'
            : response.status === 403 ? 'この職員では設定できません。'
              : '設定を読み書きできませんでした。';
          answer({ ok: false, error: error });
          return undefined;
        }
        return response.json().then(function (body) {
          answer({ ok: true, tools: body.tools, labels: body.labels });
        });
      })
      .catch(function () {
        answer({ ok: false, error: '本体に接続できません。' });
      });
  }

  function writeGrant(date, allow, signal) {
    var init = {
      method: 'PUT',
      headers: JSON_HEADERS,
      body: JSON.stringify({ allow_placement: allow, date: date }),
      redirect: 'error'
    };
    if (signal) init.signal = signal;
    return fetch('/ai-access', init);
  }

  function closeAttempt(date) {
    var controller = new AbortController();
    var timer = setTimeout(function () { controller.abort(); }, 4000);
    return writeGrant(date, false, controller.signal)
      .then(function (response) {
        if (!response.ok) return false;
        return fetch('/ai-access', { redirect: 'error', signal: controller.signal })
          .then(function (readBack) {
            // An error page says nothing about the grant.
            if (!readBack.ok) return false;
            return readBack.json().then(function (body) {
              return body.allow_placement !== true || body.date !== date;
            });
          });
      })
      .catch(function () { return false; })
      .then(function (closed) {
        clearTimeout(timer);
        return closed;
      });
  }

  // Up to three attempts, each followed by a pause when it fails.
  function closeGrant(date) {
    var attempts = 0;
    function attempt() {
      attempts += 1;
      return closeAttempt(date).then(function (closed) {
        if (closed) return true;
        return pause(500).then(function () { return attempts < 3 ? attempt() : false; });
      });
    }
    return attempt();
  }

  // e. The AI's permission to change the placements of one day.
  function grantRequest(data, session) {
    var requestId = data.requestId;
    if (!isRequestId(requestId)) return;
    var date = data.date;
    function answer(extra) {
      reply(session, withMembers(
        { type: 'plenovar-ai-grant-result', requestId: requestId, date: date }, extra));
    }
    if (typeof date !== 'string' || !DATE.test(date)) {
      answer({ ok: false, rejected: true, error: '日付を確認できません。' });
      return;
    }
    if (data.revoke === true) {
      closing.add(date);
      closeGrant(date).then(function (closed) {
        var extra = { ok: closed, revoked: closed };
        if (!closed) extra.error = '許可を取り消せませんでした。本体で解除してください。';
        answer(extra);
      });
      return;
    }
    if (granting) {
      answer({ ok: false, rejected: true, error: 'ほかの許可を保存しています。' });
      return;
    }
    granting = true;
    closing.delete(date);

    // A revoke that came while the write ran wins, whatever the write gave.
    function closedMeanwhile() {
      if (!closing.has(date)) return null;
      return closeGrant(date).then(function () {
        answer({ ok: false, saved: true, error: '許可を取り消しました。' });
      });
    }
    function openOutcome(error) {
      answer({ ok: false, saved: true, error: error });
    }

    writeGrant(date, true)
      .then(function (response) {
        var closed = closedMeanwhile();
        if (closed) return closed;
        if (!response.ok) {
          answer({
            ok: false,
            rejected: true,
            error: response.status === 403 ? 'この職員には配置変更を許可する権限がありません。'
              : '許可を保存できませんでした。'
          });
          return undefined;
        }
        return response.json().then(function (body) {
          answer({
            saved: true,
            ok: body.allow_placement === true && body.date === date,
            expires_at: body.expires_at
          });
        }, function () {
          openOutcome('許可を確認できませんでした。');
        });
      }, function (error) {
        var closed = closedMeanwhile();
        if (closed) return closed;
        openOutcome(error instanceof TypeError ? '本体に接続できません。' : '許可を確認できませんでした。');
        return undefined;
      })
      .catch(function () {
        openOutcome('許可を確認できませんでした。');
      })
      .then(function () {
        granting = false;
      });
  }

  // f. A connection token for the AI page.
  function authorizeRequest(data, session) {
    var requestId = data.requestId;
    if (issuing || !isRequestId(requestId)) return;
    issuing = true;
    function failed() {
      reply(session, {
        type: 'plenovar-ai-token',
        requestId: requestId,
        error: '接続できません。本体のログインと接続キーを確認してください。'
      });
    }
    fetch('/ai-access/connection', {
      method: 'POST',
      headers: JSON_HEADERS,
      body: '{}',
      redirect: 'error'
    })
      .then(function (response) {
        if (!response.ok) throw new Error('refused');
        return response.json();
      })
      .then(function (body) {
        // An answer with neither token nor error would leave the AI page waiting.
        if (typeof body.token !== 'string' || body.token === '') throw new Error('no token');
        reply(session, { type: 'plenovar-ai-token', requestId: requestId, token: body.token });
      })
      .catch(failed)
      .then(function () {
        issuing = false;
      });
  }

  window.addEventListener('plenovar-native-ai-request', function (event) {
    var detail = event.detail || {};
    var data = detail.data;
    var session = detail.session;
    if (!data || typeof session !== 'string') return;
    var type = data.type;
    if (type === 'plenovar-ai-screen-request') screenRequest(session);
    else if (type === 'plenovar-ai-open-setting') openSetting(data);
    else if (type === 'plenovar-ai-open-screen') screenMove(data, session);
    else if (type === 'plenovar-ai-tools') toolsRequest(data, session);
    else if (type === 'plenovar-ai-grant') grantRequest(data, session);
    else if (type === 'plenovar-ai-authorize') authorizeRequest(data, session);
  });
})();

// Connection key for the cloud page: every fetch to the home origin carries
// it, and a missing or refused key opens the reconnect panel.
(function () {
  'use strict';
  var ORIGIN = __ORIGIN__;
  var PRESET_TOKEN = __TOKEN__;
  var SIGNED_OUT = 'plenovarDesktopSignedOut';
  if (window.top !== window || location.origin !== ORIGIN) return;

  function shell() {
    var entry = window.__PLENOVAR__;
    return entry && typeof entry.invoke === 'function' ? entry : null;
  }

  function signedOut() {
    try {
      return sessionStorage.getItem(SIGNED_OUT) === '1';
    } catch (error) {
      return false;
    }
  }

  function markSignedOut() {
    try {
      sessionStorage.setItem(SIGNED_OUT, '1');
    } catch (error) {}
  }

  // One request per document, shared by every wrapped fetch; a failed or
  // empty answer stays the answer until the page reloads.
  var tokenRequest = null;
  function token() {
    if (!tokenRequest) {
      var entry = shell();
      tokenRequest = entry
        ? Promise.resolve()
            .then(function () { return entry.invoke('desktop_token', {}); })
            .then(function (value) { return typeof value === 'string' ? value : ''; }, function () { return ''; })
        : Promise.resolve(PRESET_TOKEN);
    }
    return tokenRequest;
  }

  function showReconnect() {
    if (!document.body) {
      document.addEventListener('DOMContentLoaded', showReconnect, { once: true });
      return;
    }
    if (document.getElementById('desktop-reconnect')) return;
    var panel = document.createElement('section');
    panel.id = 'desktop-reconnect';
    panel.style.cssText = 'position:fixed;inset:0;z-index:100000;background:#f6f8f6;display:grid;place-content:center;gap:16px;padding:32px;color:#233c2b;font:16px system-ui';
    var heading = document.createElement('h1');
    heading.textContent = '接続が切れました';
    var message = document.createElement('p');
    var connect = document.createElement('button');
    connect.textContent = 'Googleで接続';
    connect.style.cssText = 'padding:14px 24px;background:#2e743f;color:white;border:0;border-radius:8px;font:inherit;cursor:pointer';
    connect.addEventListener('click', function () {
      var entry = shell();
      connect.disabled = true;
      Promise.resolve()
        .then(function () { return entry.invoke('desktop_action', { name: 'configure' }); })
        .then(function (answer) {
          message.textContent = String(answer);
        }, function () {
          message.textContent = '接続を開始できませんでした。もう一度お試しください。';
          connect.disabled = false;
        });
    });
    var update = document.createElement('button');
    update.textContent = 'アプリの更新';
    update.addEventListener('click', function () {
      var entry = shell();
      Promise.resolve()
        .then(function () { return entry.invoke('desktop_action', { name: 'updates' }); })
        .catch(function () {});
    });
    window.addEventListener('plenovar-reconnect-failed', function () {
      connect.disabled = false;
      message.textContent = '接続が完了しませんでした。もう一度お試しください。';
    });
    panel.appendChild(heading);
    panel.appendChild(message);
    panel.appendChild(connect);
    panel.appendChild(update);
    document.body.appendChild(panel);
  }

  var savedFetch = window.fetch;
  window.fetch = function (input, options) {
    var isRequest = typeof Request !== 'undefined' && input instanceof Request;
    var target;
    try {
      target = new URL(isRequest ? input.url : String(input), document.baseURI);
    } catch (error) {
      return savedFetch.call(window, input, options);
    }
    var request = isRequest ? input : target.href;
    if (target.origin !== ORIGIN || signedOut()) return savedFetch.call(window, request, options);
    var path = target.pathname;
    if (path.indexOf('/auth/') === 0 && path !== '/auth/logout') return savedFetch.call(window, request, options);

    return token().then(function (key) {
      var given = options && options.headers ? options.headers : isRequest ? input.headers : undefined;
      var headers = new Headers(given);
      if (key && !headers.has('Authorization')) headers.set('Authorization', 'Bearer ' + key);
      var init = Object.assign({}, options, { headers: headers, redirect: 'error' });
      return savedFetch.call(window, request, init);
    }).then(function (response) {
      if (response.status === 401 && shell()) showReconnect();
      if (path === '/auth/logout' && response.ok) {
        markSignedOut();
        if (shell()) showReconnect();
      }
      return response;
    });
  };

  if (shell()) {
    if (signedOut()) {
      showReconnect();
    } else {
      token().then(function (key) {
        if (!key) showReconnect();
      });
    }
  }
})();

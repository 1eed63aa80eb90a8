// The "このPCの設定" block in the cloud page's account drawer: one button per
// desktop action this PC offers.
(function () {
  'use strict';
  var HOME_ORIGIN = 'https://schedule-frontend.production.home-care-offices.plenovar-cloud.jp';
  if (window.top !== window || location.origin !== HOME_ORIGIN) return;

  function shell() {
    var entry = window.__PLENOVAR__;
    return entry && typeof entry.invoke === 'function' ? entry : null;
  }

  var onMac = String(navigator.platform).indexOf('Mac') !== -1;
  var ACTIONS = [
    ['updates', 'アプリの更新', true],
    ['kaipoke-setup', 'カイポケ接続設定', true],
    ['configure', 'Googleで再接続', true],
    ['ai-helper', 'AI補助を起動', true],
    ['browser', 'ブラウザーで開く', true],
    ['kaipoke', 'カイポケ読取補助', !onMac],
    ['console', 'カイポケ転記', !onMac],
    ['terminal', 'CLI', !onMac],
    ['mcp-register', 'MCP登録', !onMac],
    ['codex', 'Codex', !onMac],
    ['check', '接続診断', !onMac]
  ];

  function actionButton(word, text, status) {
    var button = document.createElement('button');
    button.type = 'button';
    button.textContent = text;
    button.addEventListener('click', function () {
      var entry = shell();
      button.disabled = true;
      Promise.resolve()
        .then(function () { return entry.invoke('desktop_action', { name: word }); })
        .then(function (answer) {
          status.textContent = word === 'configure'
            ? 'ブラウザーでGoogleログインしてください。接続後、自動でアプリに戻ります。'
            : String(answer);
        }, function (error) {
          status.textContent = error && error.message ? error.message : String(error);
        })
        .then(function () {
          button.disabled = false;
        });
    });
    return button;
  }

  function install() {
    var foot = document.querySelector('.account-drawer-foot');
    if (!foot || foot.querySelector('#desktop-settings')) return;
    var details = document.createElement('details');
    details.id = 'desktop-settings';
    var summary = document.createElement('summary');
    summary.textContent = 'このPCの設定';
    var block = document.createElement('div');
    block.style.cssText = 'display:grid;gap:6px;padding:10px 0';
    var status = document.createElement('p');
    status.setAttribute('role', 'status');
    ACTIONS.forEach(function (action) {
      if (action[2]) block.appendChild(actionButton(action[0], action[1], status));
    });
    details.appendChild(summary);
    details.appendChild(block);
    details.appendChild(status);
    foot.insertBefore(details, foot.firstChild);
  }

  function start() {
    if (!shell()) return;
    install();
    new MutationObserver(install).observe(document.body || document.documentElement, { childList: true, subtree: true });
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start, { once: true });
  } else {
    start();
  }
})();

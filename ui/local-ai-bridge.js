// The local AI page's way to the system: PlenovarNativeAI carries its
// requests to the cloud page, and in the inline panel the page gets the
// panel's own controls (menu, close, width handle).
(function () {
  'use strict';
  var HOME_ORIGIN = 'https://schedule-frontend.production.home-care-offices.plenovar-cloud.jp';
  if (window.top !== window || location.origin !== 'http://127.0.0.1:8767') return;

  function hashParam(name) {
    return new URLSearchParams(location.hash.slice(1)).get(name);
  }

  function invoke(command, args) {
    return Promise.resolve().then(function () {
      return window.__PLENOVAR__.invoke(command, args);
    });
  }

  function receive(data) {
    window.dispatchEvent(new MessageEvent('message', { source: window, origin: HOME_ORIGIN, data: data }));
  }

  Object.defineProperty(window, 'PlenovarNativeAI', {
    value: Object.freeze({
      send: function (data) {
        if (data && data.type === 'plenovar-ai-ready') {
          receive({ type: 'plenovar-ai-context', date: hashParam('date') });
          return;
        }
        invoke('ai_request', { data: data }).catch(function () {
          receive({
            type: 'plenovar-ai-token',
            requestId: data ? data.requestId : undefined,
            error: '本体に接続できません。予定表を開き直してください。'
          });
        });
      }
    }),
    writable: false,
    configurable: false
  });
})();

(function () {
  'use strict';

  function hashParam(name) {
    return new URLSearchParams(location.hash.slice(1)).get(name);
  }

  function invoke(command, args) {
    return window.__PLENOVAR__.invoke(command, args);
  }

  var SVG = 'http://www.w3.org/2000/svg';

  function iconButton(id, label, path) {
    var button = document.createElement('button');
    button.type = 'button';
    button.id = id;
    button.className = 'inline-icon';
    button.title = label;
    button.setAttribute('aria-label', label);
    var svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('width', '20');
    svg.setAttribute('height', '20');
    svg.setAttribute('fill', 'none');
    svg.setAttribute('stroke', 'currentColor');
    svg.setAttribute('stroke-width', '1.8');
    svg.setAttribute('stroke-linecap', 'round');
    svg.setAttribute('aria-hidden', 'true');
    var line = document.createElementNS(SVG, 'path');
    line.setAttribute('d', path);
    svg.appendChild(line);
    button.appendChild(svg);
    return button;
  }

  function installPanelControls() {
    document.body.classList.add('embedded-chat');

    var menu = iconButton('inline-menu', 'メニュー', 'M4 7h16M4 12h16M4 17h16');
    menu.addEventListener('click', function () {
      invoke('inline_ai', { open: false, menu: true, date: hashParam('date') });
    });
    var newChat = document.querySelector('#new-chat');
    if (!newChat) return;
    newChat.parentNode.insertBefore(menu, newChat);

    var close = iconButton('inline-close', 'チャットを閉じる', 'm6 6 12 12M18 6 6 18');
    close.addEventListener('click', function () {
      invoke('inline_ai', { open: false, date: hashParam('date') });
    });
    var header = document.querySelector('header');
    if (header) header.appendChild(close);

    var handle = document.createElement('div');
    handle.id = 'inline-resize';
    handle.tabIndex = 0;
    handle.setAttribute('role', 'separator');
    handle.setAttribute('aria-orientation', 'vertical');
    handle.setAttribute('aria-label', 'チャットの幅');
    document.body.appendChild(handle);

    // At most one resize per displayed frame, carrying the latest width.
    var pendingWidth = 0;
    var frameRequested = false;
    function resize(width) {
      pendingWidth = width;
      if (frameRequested) return;
      frameRequested = true;
      requestAnimationFrame(function () {
        frameRequested = false;
        Promise.resolve()
          .then(function () { return invoke('resize_inline', { width: pendingWidth }); })
          .catch(function () {});
      });
    }

    var startX = 0;
    var startWidth = 0;
    handle.addEventListener('pointerdown', function (event) {
      startX = event.screenX;
      startWidth = window.innerWidth;
      handle.setPointerCapture(event.pointerId);
      event.preventDefault();
    });
    handle.addEventListener('pointermove', function (event) {
      // Dragging to the left widens the panel.
      if (handle.hasPointerCapture(event.pointerId)) resize(startWidth + startX - event.screenX);
    });
    handle.addEventListener('pointerup', function (event) {
      if (handle.hasPointerCapture(event.pointerId)) handle.releasePointerCapture(event.pointerId);
    });
    handle.addEventListener('keydown', function (event) {
      if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
      event.preventDefault();
      resize(window.innerWidth + (event.key === 'ArrowLeft' ? 32 : -32));
    });
  }

  if (hashParam('embedded') !== '1') return;
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', installPanelControls, { once: true });
  } else {
    installPanelControls();
  }
})();

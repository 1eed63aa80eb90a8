// The AI entry points of the cloud page: the assistant button, a
// "PlenovarAI" entry in the account drawer and the planner's consult entries
// open the inline panel, a pop-out button opens the AI window, and the
// account button closes the panel before the account menu opens.
(function () {
  'use strict';
  var HOME_ORIGIN = 'https://schedule-frontend.production.home-care-offices.plenovar-cloud.jp';
  if (window.top !== window || location.origin !== HOME_ORIGIN) return;

  var STYLE = '@media (min-width:901px) and (max-width:1240px){#topbar{grid-template-columns:166px minmax(0,1fr) auto!important}} #userbox{min-width:0;gap:6px} @media(max-width:520px){#header-assistant span{display:none} #userbox{padding-inline:6px;gap:4px}}';

  function invoke(command, args) {
    return Promise.resolve().then(function () {
      return window.__PLENOVAR__.invoke(command, args);
    });
  }

  function today() {
    return new Date().toLocaleDateString('sv-SE');
  }

  function firstDate(text) {
    var found = /[0-9]{4}-[0-9]{2}-[0-9]{2}/.exec(String(text || ''));
    return found ? found[0] : null;
  }

  function showError(error) {
    alert(String(error));
  }

  var style = document.createElement('style');
  style.textContent = STYLE;
  // At document start the engine may not have made the document element yet.
  if (document.documentElement) {
    document.documentElement.appendChild(style);
  } else {
    new MutationObserver(function (changes, observer) {
      if (!document.documentElement) return;
      observer.disconnect();
      document.documentElement.appendChild(style);
    }).observe(document, { childList: true });
  }

  // Set while this script repeats the account button's click, so that the
  // repeat reaches the page's own handler.
  var openingMenu = false;

  function cancel(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  document.addEventListener('click', function (event) {
    var target = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    if (!target) return;

    if (!openingMenu && target.closest('#account-trigger')) {
      cancel(event);
      invoke('inline_ai', { open: false, date: today() }).then(function () {
        var trigger = document.querySelector('#account-trigger');
        openingMenu = true;
        try {
          if (trigger) trigger.click();
        } finally {
          openingMenu = false;
        }
      }, showError);
      return;
    }

    var consult = target.closest('[data-planner-consult]');
    if (!consult && !target.closest('#header-assistant') && !target.closest('#drawer-ai')) return;

    var drawerClose = document.querySelector('#account-close');
    if (drawerClose) drawerClose.click();
    cancel(event);
    var menu = consult && consult.closest('.planner-menu');
    if (menu) menu.open = false;

    var date = null;
    if (consult) {
      var dayLink = document.querySelector('[data-planner-day-link]');
      date = dayLink ? firstDate(dayLink.getAttribute('href')) : null;
    }
    date = date || firstDate(location.hash) || today();
    invoke('inline_ai', { open: true, date: date }).catch(showError);
  }, true);

  function install() {
    var assistant = document.querySelector('#header-assistant');
    var foot = document.querySelector('.account-drawer-foot');
    if (foot && assistant && !document.querySelector('#drawer-ai')) {
      var entry = document.createElement('button');
      entry.id = 'drawer-ai';
      entry.type = 'button';
      entry.textContent = 'PlenovarAI';
      foot.insertBefore(entry, foot.firstChild);
    }
    if (assistant && !document.querySelector('#ai-popout')) {
      var popout = document.createElement('button');
      popout.id = 'ai-popout';
      popout.type = 'button';
      popout.className = assistant.className;
      popout.title = 'PlenovarAIを別ウィンドウで開く';
      popout.setAttribute('aria-label', 'PlenovarAIを別ウィンドウで開く');
      popout.textContent = '\u2197';
      popout.addEventListener('click', function () {
        invoke('open_ai', { date: firstDate(location.hash) || today() }).catch(showError);
      });
      assistant.insertAdjacentElement('afterend', popout);
    }
  }

  function start() {
    install();
    new MutationObserver(install).observe(document.body || document.documentElement, { childList: true, subtree: true });
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start, { once: true });
  } else {
    start();
  }
})();

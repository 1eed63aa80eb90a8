// What every page-script test file shares: one headless browser per file,
// the app pages served with their policy, the stand-in cloud site, and the
// ui files as text.
import { before, after } from 'node:test';
import { launchBrowser, stubInvoke } from './browser.mjs';
import { serveUi } from './ui_server.mjs';
import { startServer } from './cloud_page.mjs';

export { stubInvoke };
export { CLOUD_ORIGIN, UI, uiText } from './ui_files.mjs';

// Registers the file's before/after hooks and returns the object they fill:
// `browser`; with `appPages`, `origin` of the served ui files; with
// `cloudSite`, `site`, the stand-in cloud page (see cloud_page.mjs).
export function useBrowser({ appPages = false, cloudSite = false } = {}) {
  const env = {};
  before(async () => {
    env.browser = await launchBrowser();
    if (appPages) {
      env.pages = await serveUi();
      env.origin = env.pages.origin;
    }
    if (cloudSite) env.site = await startServer();
  });
  after(async () => {
    await env.browser?.close();
    await env.pages?.close();
    await env.site?.close();
  });
  return env;
}

// Opens ui/`file` in a new page whose invoke stub answers with
// `answer(command, args)`; `violations` collects the policy's reports and
// `prepare(page)` runs before the page loads.
export async function openAppPage(env, file, answer, prepare = async () => {}) {
  const page = await env.browser.newPage();
  const violations = [];
  page.on('console', (message) => {
    if (/Content Security Policy/i.test(message.text())) violations.push(message.text());
  });
  const calls = await stubInvoke(page, answer);
  await prepare(page);
  await page.goto(`${env.origin}/${file}`);
  return { page, calls, violations };
}

// Polls from the test side (the app pages' policy forbids the string
// evaluation that page.waitForFunction needs) until `condition()` holds.
export async function waitUntil(condition, timeout = 15000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    if (await condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  throw new Error('timed out');
}

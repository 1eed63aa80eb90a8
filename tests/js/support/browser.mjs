// Headless Debian Chromium for the page-script tests.
import { chromium } from 'playwright-core';

const FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    args: FLAGS,
  });
}

// Installs a stub of the shell's invoke entry in every page of the context.
// `answer(command, args)` decides the reply (a value, or throw a string to
// reject); every call is recorded in `calls`.
export async function stubInvoke(page, answer = () => null) {
  const calls = [];
  await page.exposeFunction('__plenovarStubInvoke', async (command, args) => {
    calls.push({ command, args });
    try {
      return { ok: true, value: await answer(command, args) };
    } catch (error) {
      return { ok: false, error: String(error) };
    }
  });
  await page.addInitScript(() => {
    window.__PLENOVAR__ = {
      invoke: async (command, args) => {
        const reply = await window.__plenovarStubInvoke(command, args ?? {});
        if (reply.ok) return reply.value;
        throw reply.error;
      },
    };
  });
  return calls;
}

// A stand-in cloud page on 127.0.0.1 for the cloud window's scripts: a page
// with an account drawer, endpoints that echo the Authorization header, a
// 401, a redirect and the sign-in paths. Every request is recorded.
import http from 'node:http';
import { CLOUD_ORIGIN, uiText } from './ui_files.mjs';

const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body>
<aside class="drawer"><div class="account-drawer-foot"><button id="logout">ログアウト</button></div></aside>
</body></html>`;

export async function startServer({ cors = false } = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push({ method: req.method, path: req.url, authorization: req.headers.authorization ?? null });
    const headers = { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' };
    if (cors) {
      headers['Access-Control-Allow-Origin'] = '*';
      headers['Access-Control-Allow-Headers'] = 'Authorization, X-Test';
    }
    if (req.method === 'OPTIONS') { res.writeHead(204, headers); return res.end(); }
    const path = new URL(req.url, 'http://x').pathname;
    if (path === '/ui/' || path === '/ui/index.html') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      return res.end(PAGE);
    }
    if (path === '/api/redirect') {
      res.writeHead(302, { ...headers, Location: '/api/echo' });
      return res.end();
    }
    const status = path === '/api/401' ? 401 : path.startsWith('/api/') || path.startsWith('/auth/') ? 200 : 404;
    res.writeHead(status, headers);
    res.end(JSON.stringify({ authorization: req.headers.authorization ?? null }));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, requests, close: () => new Promise((resolve) => server.close(resolve)) };
}

// The scripts as the cloud window's joined script prepares them for `origin`.
export function cloudAuthScript(origin) {
  return uiText('cloud-auth.js')
    .replaceAll('__ORIGIN__', JSON.stringify(origin))
    .replaceAll('__TOKEN__', '""');
}

export function cloudDesktopScript(origin) {
  return uiText('cloud-desktop.js').replaceAll(CLOUD_ORIGIN, origin);
}

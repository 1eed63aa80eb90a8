// The C++ URL reader against two implementations of the URL standard,
// Chromium's URL and Node's, over the table both sides read
// (tests/url/cases.json). The C++ side prints its readings with the
// url_verdicts program of the build (PLENOVAR_URL_VERDICTS names another
// one).
//
// Where an origin is made (scheme, user info, host, port) a URL the C++
// side reads must read exactly so in both. Path, query and fragment must
// read as each reference reads them, except where the table names a
// reference that departs from the standard there. A URL the C++ side
// refuses has no origin and matches no pattern, which is safe, but it may
// refuse one whose scheme and host are already in serialised form only
// where the table says why: path, query and fragment never keep a URL out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './support/browser.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const tableFile = path.join(root, 'tests/url/cases.json');
const program = process.env.PLENOVAR_URL_VERDICTS ?? path.join(root, 'build/tests/url_verdicts');

const table = JSON.parse(readFileSync(tableFile, 'utf8'));
const { patterns, verdicts } = JSON.parse(execFileSync(program, [tableFile], { encoding: 'utf8' }));

const ORIGIN_PARTS = ['origin', 'protocol', 'username', 'password', 'hostname', 'port'];
const TAIL_PARTS = ['href', 'pathname', 'search', 'hash'];

// One reference's readings of every input: the URL API's parts, or null.
function readAll(inputs, parts) {
  return inputs.map((input) => {
    try {
      const url = new URL(input);
      return Object.fromEntries(parts.map((part) => [part, url[part]]));
    } catch {
      return null;
    }
  });
}

const references = {};
let browser;

before(async () => {
  const inputs = verdicts.map((v) => v.input);
  const parts = [...ORIGIN_PARTS, ...TAIL_PARTS];
  references.node = readAll(inputs, parts);
  browser = await launchBrowser();
  const page = await browser.newPage();
  references.chromium = await page.evaluate(
    ({ inputs, parts, source }) => new Function(`return (${source})`)()(inputs, parts),
    { inputs, parts, source: readAll.toString() },
  );
});

after(async () => {
  await browser?.close();
});

// What the C++ reading says of each part, in the URL API's terms.
function asUrlApi(v) {
  return {
    href: v.href,
    origin: v.origin,
    protocol: `${v.scheme}:`,
    username: v.user,
    password: v.password ?? '',
    hostname: v.host,
    port: v.port === null ? '' : String(v.port),
    pathname: v.path,
    search: v.query ? `?${v.query}` : '',
    hash: v.fragment ? `#${v.fragment}` : '',
  };
}

// The text up to the end of the host and port, as the reference writes it.
function head(url) {
  const authority = url.href.startsWith(`${url.protocol}//`);
  if (!authority) return url.protocol;
  const user = url.username + (url.password ? `:${url.password}` : '');
  const port = url.port ? `:${url.port}` : '';
  return `${url.protocol}//${user ? `${user}@` : ''}${url.hostname}${port}`;
}

// The input's scheme and host are the reference's serialised ones, so only
// its path, query or fragment could be the reason to refuse it.
function onlyTheTailDiffers(input, url) {
  const start = head(url);
  if (!input.startsWith(start)) return false;
  if (!start.includes('//')) return true;  // no host: all after the scheme is the tail
  const next = input[start.length];
  return next === undefined || '/?#\\'.includes(next);
}

// Each pattern of the permission table covers every path, query and
// fragment of its scheme, host and port.
function referenceMatches(url, pattern) {
  const p = new URL(pattern);
  return url !== null && url.protocol === p.protocol && url.hostname === p.hostname && url.port === p.port;
}

test('the table and the readings line up', () => {
  assert.equal(verdicts.length, table.length);
  assert.ok(verdicts.filter((v) => v.accepted).length >= 100, 'most URLs of the table are read');
});

for (const name of ['chromium', 'node']) {
  test(`every URL read is read as ${name} reads it; refusals are safe or explained`, () => {
    const problems = [];
    verdicts.forEach((v, i) => {
      const row = table[i];
      const url = references[name][i];
      const label = JSON.stringify(v.input);
      const departs = row.differs?.[name];
      if (v.accepted) {
        if (row.refused_anyway) problems.push(`${label}: read, though the table expects a refusal`);
        if (!url) {
          problems.push(`${label}: read, but ${name} reads no URL`);
        } else {
          const ours = asUrlApi(v);
          // The standard leaves a file URL's origin to each implementation;
          // this reader gives it none (an opaque origin), which matches nothing.
          const origin = v.scheme === 'file' ? ORIGIN_PARTS.filter((part) => part !== 'origin') : ORIGIN_PARTS;
          const parts = departs ? origin : [...origin, ...TAIL_PARTS];
          for (const part of parts)
            if (url[part] !== ours[part])
              problems.push(`${label}: ${part} ${JSON.stringify(ours[part])}, ${name} ${JSON.stringify(url[part])}`);
          if (departs && TAIL_PARTS.every((part) => url[part] === ours[part]))
            problems.push(`${label}: the table says ${name} departs here, but it reads alike`);
        }
      } else if (url && !row.refused_anyway && onlyTheTailDiffers(v.input, url)) {
        problems.push(`${label}: refused, though its scheme and host are in serialised form`);
      }
      for (const [pattern, text] of Object.entries(patterns)) {
        const expected = referenceMatches(url, text);
        const ours = v.matches[pattern];
        if (ours && !expected) problems.push(`${label}: matches ${pattern}, ${name}'s reading does not`);
        if (!ours && expected && v.accepted) problems.push(`${label}: does not match ${pattern}`);
      }
    });
    assert.deepEqual(problems, []);
  });
}

// The C++ URL reader against Node's URL, a reference implementation of the
// URL standard, over the table both sides read (tests/url/cases.json). The
// C++ side prints its readings with the url_verdicts program of the build
// (PLENOVAR_URL_VERDICTS names another one). A URL that the C++ side reads
// must read exactly as the standard reads it; one it refuses has no origin
// and matches no pattern, which is safe, but it may refuse a URL already in
// the standard's serialised form only where the table says why.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const tableFile = path.join(root, 'tests/url/cases.json');
const program = process.env.PLENOVAR_URL_VERDICTS ?? path.join(root, 'build/tests/url_verdicts');

const table = JSON.parse(readFileSync(tableFile, 'utf8'));
const { patterns, verdicts } = JSON.parse(execFileSync(program, [tableFile], { encoding: 'utf8' }));

function reference(input) {
  try {
    return new URL(input);
  } catch {
    return null;
  }
}

// What the C++ reading says of each component, in the URL API's terms.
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

// Each pattern of the permission table covers every path, query and
// fragment of its scheme, host and port.
function referenceMatches(url, pattern) {
  const p = new URL(pattern);
  return url !== null && url.protocol === p.protocol && url.hostname === p.hostname && url.port === p.port;
}

test('the table and the readings line up', () => {
  assert.equal(verdicts.length, table.length);
  assert.ok(verdicts.filter((v) => v.accepted).length >= 40, 'most URLs of the system are read');
});

test('every URL read is read as the URL standard reads it; refusals are safe or explained', () => {
  const problems = [];
  verdicts.forEach((v, i) => {
    const row = table[i];
    const url = reference(v.input);
    const serialised = url !== null && url.href === v.input;
    const label = JSON.stringify(v.input);
    if (v.accepted) {
      if (!serialised) problems.push(`${label}: read, but the standard reads ${url ? url.href : 'no URL'}`);
      if (row.refused_anyway) problems.push(`${label}: read, though the table expects a refusal`);
      if (url) {
        const ours = asUrlApi(v);
        for (const [key, value] of Object.entries(ours))
          if (url[key] !== value) problems.push(`${label}: ${key} ${JSON.stringify(value)}, standard ${JSON.stringify(url[key])}`);
      }
    } else if (serialised && !row.refused_anyway) {
      problems.push(`${label}: refused, though it is in the standard's serialised form`);
    }
    for (const [name, pattern] of Object.entries(patterns)) {
      const expected = referenceMatches(url, pattern);
      const ours = v.matches[name];
      if (ours && !expected) problems.push(`${label}: matches ${name}, the standard's reading does not`);
      if (!ours && expected && v.accepted) problems.push(`${label}: does not match ${name}`);
    }
  });
  assert.deepEqual(problems, []);
});

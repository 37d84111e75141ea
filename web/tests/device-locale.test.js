// ICU in the WebAssembly module, with its data cut down (cmake/wasm-icu-data.txt) and split by
// language (scripts/wasm-icu-split.py), makes the same texts as the machine's ICU for every locale
// the language screen offers: bench/locale_texts.cpp run natively and by Node from the module's
// build. Needs the WebAssembly build.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const native = path.join(root, 'build', 'brellow-locale-texts');
const wasm = path.join(root, 'build-wasm', 'locale-texts.js');
const split = path.join(root, 'build-wasm', 'device', 'icu');
const skip = fs.existsSync(wasm) && fs.existsSync(native) ? false : 'no WebAssembly build: run scripts/build-wasm.sh';

function run(file, args, extra = {}) {
  const env = { ...process.env, LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8', TZ: 'UTC', ...extra };
  return new Promise((resolve, reject) => {
    execFile(file, args, { env, maxBuffer: 64 * 1024 * 1024 }, (error, stdout, stderr) =>
      error ? reject(new Error(stderr || String(error))) : resolve(stdout.trim().split('\n').map((l) => JSON.parse(l))));
  });
}

test('the module writes every offered locale\'s money, dates and names as the machine does', { skip }, async () => {
  // The module starts with what every language shares and takes each language's pack when it
  // switches to it, as in the browser.
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-icu-'));
  fs.copyFileSync(path.join(split, 'icudt72l.dat'), path.join(data, 'icudt72l.dat'));
  const packs = { BRELLOW_ICU_PACKS: path.join(split, 'packs') };
  const [expected, got] = await Promise.all([run(native, []), run(process.execPath, [wasm, data], packs)]);
  fs.rmSync(data, { recursive: true, force: true });
  assert.ok(expected.length > 100, `${expected.length} locales offered`);
  assert.deepEqual(got.map((l) => l.locale), expected.map((l) => l.locale));
  for (let i = 0; i < expected.length; i += 1) assert.deepEqual(got[i], expected[i], expected[i].locale);
});

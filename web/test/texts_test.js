'use strict';
// The page's words: every text the page asks for is in the core's catalog
// (catalog.js, which the build writes from it) in both languages, and none
// is kept in the page's scripts beside it.
//   node texts_test.js --dist D
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const esbuild = require('esbuild');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
if (!args.dist) throw new Error('missing --dist');
const src = path.join(__dirname, '..', 'src');
const read = (dir, name) => fs.readFileSync(path.join(dir, name), 'utf8');

let failures = 0;
function check(name, fn) {
  try {
    fn();
    console.log(`ok   ${name}`);
  } catch (e) {
    failures++;
    console.log(`FAIL ${name}\n     ${String(e.stack || e).split('\n').slice(0, 12).join('\n     ')}`);
  }
}

// texts.js as the page runs it, with the catalog the build wrote.
function load(entry) {
  const code = esbuild.buildSync({
    entryPoints: [path.join(args.dist, entry)], bundle: true, format: 'cjs', write: false, logLevel: 'error',
  }).outputFiles[0].text;
  const module = { exports: {} };
  new Function('module', 'exports', code)(module, module.exports);
  return module.exports;
}
const texts = load('texts.js');
const { CATALOG } = load('catalog.js');
const pageEntries = Object.values(CATALOG).filter((e) => e.page);
const coreEntries = Object.values(CATALOG).filter((e) => !e.page);

// The names the page asks for: t('name', ...) in its script; data-text,
// data-label and data-both in its markup.
const inMarkup = new Set([...read(src, 'index.html').matchAll(/\bdata-(?:text|label|both)="(\w+)"/g)].map((m) => m[1]));
const used = new Set([...[...read(src, 'page.js').matchAll(/\bt\(\s*'(\w+)'/g)].map((m) => m[1]), ...inMarkup]);
const HAN = /[\u3400-\u9fff\uff00-\uffef\u3000-\u303f]/;
const placeholders = (text) => (text.match(/\{\d\}/g) || []).sort();

check('the page asks for its texts by name', () => assert.ok(used.size >= 30, [...used].join(' ')));

check('every text the page asks for is in the catalog, in Chinese and in English', () => {
  const named = new Map(pageEntries.map((e) => [e.page, e]));
  const missing = [...used].filter((name) => !named.has(name));
  assert.deepStrictEqual(missing, [], 'not in the catalog');
  for (const name of used) {
    const { zh, en } = named.get(name);
    assert.ok(HAN.test(zh), `${name}: its Chinese is ${JSON.stringify(zh)}`);
    assert.ok(en.trim() !== '' && !HAN.test(en), `${name}: its English is ${JSON.stringify(en)}`);
    assert.deepStrictEqual(placeholders(zh), placeholders(en), `${name}: the languages take other values`);
  }
});

check('every text of the page in the catalog is one the page asks for', () => {
  assert.deepStrictEqual(pageEntries.map((e) => e.page).filter((name) => !used.has(name)), []);
});

check('t gives each text in the language set, its numbers grouped and its values in', () => {
  for (const language of ['zh', 'en']) {
    texts.setLanguage(language);
    for (const e of pageEntries) {
      const values = placeholders(e.zh).map(() => 1234567);
      const shown = texts.t(e.page, ...values);
      if (values.length === 0) {
        assert.strictEqual(shown, e[language], e.page);
      } else {
        assert.ok(!/\{\d\}/.test(shown) && shown.includes('1,234,567'), `${language} ${e.page}: ${shown}`);
      }
    }
    assert.strictEqual(texts.t('closeX'), 'closeX', 'a name the catalog lacks comes back as it is');
  }
});

check('the core\'s texts are shown in English, a page text at the start of a line is not', () => {
  texts.setLanguage('en');
  assert.ok(coreEntries.length >= 30);
  for (const e of coreEntries) {
    assert.strictEqual(texts.coreText(e.zh), e.en);
    if (e.zh !== '' && !e.zh.endsWith('\n')) assert.strictEqual(texts.coreText(`${e.zh}a/b`), `${e.en}a/b`);
  }
  // A folder named after one of the page's words is a name, not a text.
  for (const e of pageEntries) assert.strictEqual(texts.coreText(`${e.zh}/`), `${e.zh}/`, e.page);
  texts.setLanguage('zh');
  for (const e of coreEntries) assert.strictEqual(texts.coreText(e.zh), e.zh);
});

check('the page\'s scripts keep no text of their own beside the catalog', () => {
  for (const name of fs.readdirSync(src).filter((f) => f.endsWith('.js'))) {
    const line = read(src, name).split('\n').findIndex((l) => HAN.test(l));
    assert.strictEqual(line, -1, `${name}:${line + 1} holds Chinese`);
  }
});

check('index.html comes with the page\'s words in it, in Chinese', () => {
  const html = read(args.dist, 'index.html');
  assert.strictEqual(html.match(/<(\w+)\b[^>]*\bdata-text="\w+"[^>]*><\/\1>/), null, 'an empty text');
  assert.strictEqual(html.match(/<(?![^>]*aria-label=)[^>]*\bdata-label="/), null, 'a label not given');
  for (const e of pageEntries.filter((p) => inMarkup.has(p.page))) assert.ok(html.includes(e.zh), e.page);
});

process.exitCode = failures > 0 ? 1 : 0;

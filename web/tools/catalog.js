'use strict';
// Gives the page its words from the core's catalog, where every text the
// command line, the window and the page show is kept: runs the catalog
// program (catalog.cpp, the core under node), writes the catalog as the
// module texts.js reads, so that the page has its words at once, before its
// worker is up, and writes index.html with them filled in: in Chinese, as the
// page starts, and set in the page's language by page.js; the description
// and the notice for a page opened as a file (no script runs there) in both.
//   node catalog.js PROGRAM SRC DIST
// In index.html, an empty element with data-text="NAME" gets the text of
// that name, one with data-label="NAME" its aria-label, one with
// data-both="NAME" both languages (a <meta>, as its content).
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const [program, src, dist] = process.argv.slice(2);
const json = execFileSync(process.execPath, [program], { encoding: 'utf8' });
/** @type {Record<string, { zh: string, en: string, page?: string }>} */
const catalog = JSON.parse(json);
const named = new Map(Object.values(catalog).filter((e) => e.page).map((e) => [e.page, e]));
const text = (name) => {
  const entry = named.get(name);
  if (entry === undefined) throw new Error(`index.html names "${name}", a text the catalog does not hold`);
  return entry;
};
const escape = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

fs.writeFileSync(path.join(dist, 'catalog.js'),
  '// Every text of Dovurur, by the window\'s Chinese; written by the build from\n' +
  '// the core\'s catalog (conversion/messages.cpp).\n' +
  `export const CATALOG = ${json.trim()};\n`);

let html = fs.readFileSync(path.join(src, 'index.html'), 'utf8');
let filled = 0;
html = html.replace(/(<(\w+)\b[^>]*\bdata-text="(\w+)"[^>]*>)(<\/\2>)/g, (all, open, tag, name, close) => {
  filled++;
  return `${open}${escape(text(name).zh)}${close}`;
});
html = html.replace(/\bdata-label="(\w+)"/g, (all, name) => {
  filled++;
  return `aria-label="${escape(text(name).zh)}" ${all}`;
});
html = html.replace(/<meta ([^>]*)data-both="(\w+)">/g, (all, rest, name) => {
  filled++;
  const { zh, en } = text(name);
  return `<meta ${rest}content="${escape(zh)} ${escape(en)}" data-both="${name}">`;
});
html = html.replace(/(<(\w+)\b[^>]*\bdata-both="(\w+)"[^>]*>)(<\/\2>)/g, (all, open, tag, name, close) => {
  filled++;
  const { zh, en } = text(name);
  return `${open}${escape(zh)}\n    <span lang="en">${escape(en)}</span>${close}`;
});
const marks = (html.match(/\bdata-(text|label|both)="/g) || []).length;
if (filled !== marks) throw new Error(`index.html: ${marks - filled} of its texts are not in an empty element`);
fs.writeFileSync(path.join(dist, 'index.html'), html);

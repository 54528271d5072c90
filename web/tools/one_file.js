'use strict';
// Writes the page as one file that works opened straight from disk: the page's
// and the worker's scripts bundled, each inline, the module's bytes and the
// styles inside, and the same policy of no requests, inline code allowed by
// its digest alone. The page starts the worker from a Blob of its own text.
//   node one_file.js DIST OUT.html
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const esbuild = require('esbuild');

const [dist, out] = process.argv.slice(2);
const read = (name) => fs.readFileSync(path.join(dist, name));

// The worker runs as a classic script: a page opened from disk (an opaque
// origin) cannot start a module worker, even from a Blob of its own.
function bundle(entry, format) {
  const result = esbuild.buildSync({
    entryPoints: [path.join(dist, entry)], bundle: true, format, write: false,
    charset: 'utf8', legalComments: 'none', logLevel: 'error', absWorkingDir: path.resolve(dist),
    // The module's bytes come with the page's first message: nothing is looked up beside the script.
    define: format === 'iife' ? { 'import.meta.url': 'self.location.href' } : {},
  });
  return result.outputFiles[0].text;
}

// Text inside a <script> element ends at the first "</script": none may be in it.
function inScript(text, what) {
  if (/<\/script/i.test(text) || /<!--/.test(text)) throw new Error(`${what} holds text that would end its <script>`);
  return text;
}
const digest = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;

const page = inScript(bundle('page.js', 'esm'), 'the page\'s script');
const worker = inScript(bundle('worker.js', 'iife'), 'the worker\'s script');
const style = read('style.css').toString('utf8');
const wasm = read('dovurur.wasm').toString('base64');
const icon = `data:image/png;base64,${read('icon-192.png').toString('base64')}`;

const policy = ["default-src 'none'", `script-src ${digest(page)} 'wasm-unsafe-eval'`, 'worker-src blob:',
  'img-src blob: data:', `style-src ${digest(style)}`, "base-uri 'none'", "form-action 'none'"].join('; ');

let html = read('index.html').toString('utf8');
const swap = (pattern, text) => {
  if (!pattern.test(html)) throw new Error(`index.html has no ${pattern}`);
  html = html.replace(pattern, () => text);
};
swap(/<meta http-equiv="Content-Security-Policy"\s+content="[^"]*">/, `<meta http-equiv="Content-Security-Policy"\n      content="${policy}">`);
swap(/<link rel="icon" href="favicon.ico">/, `<link rel="icon" type="image/png" href="${icon}">`);
swap(/<link rel="manifest"[^>]*>\n/, '');
swap(/<link rel="stylesheet" href="style.css">/, `<style>${style}</style>`);
swap(/<script type="module" src="page.js"><\/script>/, `<script type="module">${page}</script>`);
// The notice for a page opened as a file is not this page's.
swap(/<!-- Opened as a file[^]*?<\/script>\n/, '');
swap(/<\/body>/, `<script type="text/plain" id="dovurur-worker">${worker}</script>\n` +
  `<script type="application/octet-stream" id="dovurur-wasm">${wasm}</script>\n</body>`);
fs.writeFileSync(out, html);

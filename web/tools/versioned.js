'use strict';
// Writes into DIST the files that carry the build's release: the page's and
// the worker's scripts, which run together only when theirs is one, and the
// service worker, whose cache is named after it. The release is the
// project's version and a digest of every file of the page, so any change to
// one of them makes a new one.
//   node versioned.js SRC DIST VERSION FILE...
// FILE: the page's files, in DIST but for page.js and worker.js, which come
// from SRC (and sw.js, always from SRC) with '@VERSION@' in them.
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [src, dist, version, ...files] = process.argv.slice(2);
const written = ['page.js', 'worker.js'];
const read = (f) => fs.readFileSync(path.join(written.includes(f) ? src : dist, f));
const digest = crypto.createHash('sha256');
for (const f of [...files].sort()) {
  digest.update(`${f}\0`);
  digest.update(read(f));
}
const release = JSON.stringify(`${version}-${digest.digest('hex').slice(0, 16)}`);

function fill(name, values) {
  let text = fs.readFileSync(path.join(src, name), 'utf8');
  for (const [mark, value] of Object.entries(values)) {
    if (!text.includes(mark)) throw new Error(`${name} has no ${mark}`);
    text = text.replace(mark, () => value);
  }
  fs.writeFileSync(path.join(dist, name), text);
}
for (const f of written) fill(f, { "'@VERSION@'": release });
fill('sw.js', { "'@VERSION@'": release, "'@FILES@'": JSON.stringify(['./', ...files]) });

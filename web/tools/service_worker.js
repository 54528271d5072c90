'use strict';
// Writes the service worker for the page's files in DIST: its version is the
// project's and a digest of those files, so any change to them makes a new one.
//   node service_worker.js TEMPLATE DIST VERSION FILE...
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [template, dist, version, ...files] = process.argv.slice(2);
const digest = crypto.createHash('sha256');
for (const f of files.sort()) {
  digest.update(`${f}\0`);
  digest.update(fs.readFileSync(path.join(dist, f)));
}
const text = fs.readFileSync(template, 'utf8')
  .replace("'@VERSION@'", JSON.stringify(`${version}-${digest.digest('hex').slice(0, 16)}`))
  .replace("'@FILES@'", JSON.stringify(['./', ...files]));
fs.writeFileSync(path.join(dist, 'sw.js'), text);

'use strict';
// Writes the page's favicon: of the application's icon (res/Dovurur.ico,
// 120 KiB of every size and colour depth the window needs), only the full
// colour 16 and 32 pixel pictures a browser's tab shows, a few KiB.
//   node favicon.js ICON.ico OUT.ico
const fs = require('fs');

const [from, out] = process.argv.slice(2);
const ico = fs.readFileSync(from);
const count = ico.readUInt16LE(4);
const kept = [];
for (let i = 0; i < count; i++) {
  const at = 6 + 16 * i;
  const width = ico[at] || 256;
  const bits = ico.readUInt16LE(at + 6);
  const size = ico.readUInt32LE(at + 8);
  const offset = ico.readUInt32LE(at + 12);
  if (bits === 32 && (width === 16 || width === 32)) kept.push({ entry: ico.subarray(at, at + 16), data: ico.subarray(offset, offset + size) });
}
if (kept.length === 0) throw new Error(`${from}: no 16 or 32 pixel picture of full colour`);
const head = Buffer.alloc(6);
head.writeUInt16LE(1, 2);
head.writeUInt16LE(kept.length, 4);
let offset = 6 + 16 * kept.length;
const entries = kept.map(({ entry, data }) => {
  const e = Buffer.from(entry);
  e.writeUInt32LE(offset, 12);
  offset += data.length;
  return e;
});
fs.writeFileSync(out, Buffer.concat([head, ...entries, ...kept.map((k) => k.data)]));

// @ts-check
// The conversion, off the page's thread: the core (dovurur.js/.wasm) runs on
// its own files kept in memory (conversion/file_system_memory.h), one package
// at a time; the folder it wrote is then handed to the page and let go.
import createDovurur from './dovurur.js';
import { deflateSync } from './fflate.js';
import { Kind } from './messages.js';

// The worker's release, written in by the build as it is in the page's
// script: a page of another release gets nothing done here.
const VERSION = '@VERSION@';

let sink = null;  // the package being converted
// The module starts with the page's first message: it brings the module's
// bytes when the page has them inside itself (the one-file page); otherwise
// they are fetched once from beside this script. The bytes are kept: a
// module that stopped (its memory ran out) is replaced by a fresh one made
// from them, so the next package meets the same release and no old memory.
let wasmBytes = null;
let started = null;
async function newModule() {
  const M = await createDovurur({
    // (With the bytes at hand, nothing is looked up: a Blob's address is no base for others.)
    wasmBinary: wasmBytes,
    locateFile: (file) => file,
    onLog: (line, failure) => sink.log(line, failure),
    onWarning: (text) => sink.warning(text),
    onRecord: (name, damage, written) => sink.record(name, damage, written),
    onRename: (to, from, display, kind) => sink.rename(to, from, display, kind),
    onCut: () => sink.cut(),
    onAbort() { this.stopped = true; },
  });
  M.texts = { readFailed: M.UTF8ToString(M._dovurur_read_failed_text()), noMemory: M.UTF8ToString(M._dovurur_no_memory_text()) };
  return M;
}
const ready = new Promise((resolve) => { started = resolve; })
  .then((wasm) => wasm || fetch(new URL('dovurur.wasm', import.meta.url)).then((r) => {
    if (!r.ok) throw new Error(`dovurur.wasm: HTTP ${r.status}`);
    return r.arrayBuffer();
  }))
  .then((bytes) => {
    wasmBytes = bytes;
    return newModule();
  });

// A failure of the browser to read the package, as against one of the
// module or of memory.
class ReadFailed extends Error {}
// The page no longer wants the package (see cancelled, below).
class Cancelled extends Error {}
// Memory this script could not have (the module notes its own: noMemory).
class NoMemory extends Error {}
function newBytes(length) {
  try {
    return new Uint8Array(length);
  } catch (e) {
    throw new NoMemory(String((e && e.message) || e));
  }
}

// Of each kind of trouble the page names this many records at most, and counts the rest.
const NAMED = 1000;
// Log lines go to the page in batches, at most ten times a second, with the
// progress: the records done, and the Base64 text the bytes written so far
// came from. What went wrong is kept for the end, with the order of the
// renamed files (the name list's), which the page shows first.
class Sink {
  constructor(M, id, packageSize) {
    this.M = M;
    this.id = id;
    this.packageSize = packageSize;
    this.lines = [];
    this.records = 0;
    this.report = { damaged: [], damagedCount: 0, cut: false, failedRenames: [], failedRenameCount: 0, failures: [], failureCount: 0, renamed: [] };
    this.sent = performance.now();
  }
  log(line, failure) {
    this.lines.push(line);
    if (failure && this.report.failureCount++ < NAMED) this.report.failures.push(line);
    if (performance.now() - this.sent > 100) this.flush();
  }
  record(name, damage) {
    this.records++;
    if (damage && this.report.damagedCount++ < NAMED) this.report.damaged.push({ name, damage });
  }
  rename(to, from, display, kind) {
    // 0: renamed, 1: so named already, 2: failed, 3: no name to write
    if (kind <= 1) this.report.renamed.push(to);
    else if (this.report.failedRenameCount++ < NAMED) this.report.failedRenames.push({ display, from, refused: kind === 3 });
  }
  cut() { this.report.cut = true; }
  warning(text) {
    this.flush();
    postMessage({ type: Kind.warning, id: this.id, text });
  }
  flush() {
    if (this.lines.length === 0) return;
    const done = Math.min(this.packageSize, Math.round((this.M._dovurur_bytes_written() * 4) / 3));
    postMessage({ type: Kind.log, id: this.id, lines: this.lines, done, total: this.packageSize, records: this.records });
    this.lines = [];
    this.sent = performance.now();
  }
}

// Reads the package into the module's memory as a stream of bytes, and lets
// the module decode what has arrived while the rest is still on its way:
// reading a large file takes about as long as converting it. The stream
// fills one buffer of ours again and again (a reader that brings its own
// buffer): fresh buffers for every chunk cost the system a page fault per
// 4 KiB, and took a third longer for the same file.
const CHUNK = 2 << 20;
let chunk = new ArrayBuffer(CHUNK);
//
// The folder's files go to the page in one buffer, made here: memory fresh
// from the system costs a page fault per 4 KiB at its first write, and on a
// virtual machine copying 48 MiB into a new buffer took 35 times as long as
// into one written before. So the buffer is made as large as the package's
// text can decode to, and written through a little after each chunk, while
// the file is still on its way.
// Once a large package is done, a buffer of its size is made and written
// through while the worker waits for the next one, which takes it if it fits.
// A large record decoded ahead (dovurur_ahead_data) goes to the buffer's
// start as it is decoded: the file the run writes keeps those very bytes in
// the module, and the page's copy then lacks only their last part.
let outBuffer = null;
let ahead = null;  // { at, copied }: the record decoded ahead, and how much of it is in outBuffer
let warm = null;
let warmTimer = 0;
function warmBuffer(length) {
  clearTimeout(warmTimer);
  warmTimer = setTimeout(() => {
    warm = null;
    try {
      const bytes = new Uint8Array(length);
      bytes.fill(1);
      warm = bytes;
    } catch (e) {
      // no room for it: the next package makes its own
    }
  }, 0);
}
async function readPackage(M, id, file) {
  const size = file.size;
  // The bytes read so far, ten times a second at most, for the page's progress.
  let told = performance.now();
  postMessage({ type: Kind.progress, id, phase: 'read', done: 0, total: size });
  outBuffer = null;
  ahead = null;
  const at = M._dovurur_package_buffer(size);
  if (!at) return null;  // the run warns that it has no memory
  const need = M._dovurur_decode_room(size);
  let touched = 0;
  clearTimeout(warmTimer);
  if (warm && warm.length >= need && warm.length <= 2 * need + (1 << 20)) {
    outBuffer = warm.subarray(0, need);
    touched = need;
  } else {
    try {
      outBuffer = new Uint8Array(need);
    } catch (e) {
      outBuffer = null;  // made later, to its size
    }
  }
  warm = null;
  if (chunk.byteLength === 0) chunk = new ArrayBuffer(CHUNK);  // lost with a failed read
  // A browser whose file streams are not streams of bytes gives chunks of its own.
  let stream;
  try {
    stream = file.stream();
  } catch (e) {
    throw new ReadFailed(String((e && e.message) || e));
  }
  let byob = null;
  try {
    byob = stream.getReader({ mode: 'byob' });
  } catch (e) {
    byob = null;
  }
  const plain = byob ? null : stream.getReader();
  const next = () => (byob ? byob.read(new Uint8Array(chunk)) : plain.read());
  let pending = next();
  let arrived = 0;
  let busyMs = 0;  // the worker's own time while the file arrives, for the benchmark
  for (;;) {
    let result;
    try {
      result = await pending;
    } catch (e) {
      throw new ReadFailed(String((e && e.message) || e));
    }
    // (Between chunks the worker hears the page: a package it let go ends here.)
    if (cancelled.has(id)) {
      if (byob) byob.cancel().catch(() => {});
      else plain.cancel().catch(() => {});
      throw new Cancelled();
    }
    const { done, value } = result;
    const t0 = performance.now();
    if (t0 - told > 100) {
      postMessage({ type: Kind.progress, id, phase: 'read', done: arrived, total: size });
      told = t0;
    }
    if (done) {
      if (byob && value) chunk = value.buffer;
      break;
    }
    if (arrived + value.length > size) throw new ReadFailed(`${file.name}: the file changed while it was read`);
    // The module's memory may have grown since the last chunk: its view is taken anew.
    M.HEAPU8.set(value, at + arrived);
    arrived += value.length;
    // The next bytes come into the buffer while the module decodes these.
    if (byob) chunk = value.buffer;
    pending = next();
    M._dovurur_package_arrived(arrived);
    if (outBuffer) {
      const decoded = M._dovurur_ahead_size();
      if (decoded > 0) {
        if (!ahead) ahead = { at: M._dovurur_ahead_data(), copied: 0 };
        const length = Math.min(decoded, outBuffer.length);
        outBuffer.set(M.HEAPU8.subarray(ahead.at + ahead.copied, ahead.at + length), ahead.copied);
        ahead.copied = length;
        touched = Math.max(touched, length);
      }
      const end = Math.min(outBuffer.length, M._dovurur_decode_room(arrived));
      if (end > touched) outBuffer.fill(0, touched, end);
      touched = Math.max(touched, end);
    }
    busyMs += performance.now() - t0;
  }
  if (arrived !== size) throw new ReadFailed(`${file.name}: the file changed while it was read`);
  return busyMs;
}

// Takes the files of the run's folder out of the module's memory, in path
// order, into one buffer for the page, and empties the module's files.
// `room`: a buffer made ready for them; `early`: the record decoded ahead,
// whose first bytes are in it already.
function takeFiles(M, folder, room, early) {
  const count = M.ccall('dovurur_files', 'number', ['string'], [folder]);
  const found = [];
  let total = 0;
  for (let i = 0; i < count; i++) {
    const length = M._dovurur_file_size(i);
    found.push({ path: M.UTF8ToString(M._dovurur_file_path(i)), at: M._dovurur_file_data(i), length, kept: M._dovurur_file_kept(i) !== 0 });
    total += length;
  }
  // (A buffer mostly empty is not kept for a few files: they get one of their own.)
  const fits = room && total <= room.length && total >= room.length / 2;
  const shared = fits ? room.subarray(0, total) : newBytes(total);
  // The file that kept the buffer decoded ahead lies at the start; the others follow.
  // (Its flag, not its address, says so: a file written anew after letting
  // the buffer go may have been given the same memory.)
  const first = fits && early ? found.find((f) => f.kept && f.length >= early.copied) : null;
  let offset = 0;
  if (first) {
    shared.set(M.HEAPU8.subarray(first.at + early.copied, first.at + first.length), early.copied);
    offset = first.length;
  }
  // Packed for the page: tens of thousands of small objects took the page's
  // thread long to receive; one string and two arrays take it no time.
  const offsets = new Float64Array(found.length);
  const lengths = new Float64Array(found.length);
  found.forEach((f, i) => {
    const { at, length } = f;
    lengths[i] = length;
    if (f === first) return;  // offsets[i] = 0
    shared.set(M.HEAPU8.subarray(at, at + length), offset);
    offsets[i] = offset;
    offset += length;
  });
  M._dovurur_files_release();
  const files = { paths: found.map((f) => f.path).join('\0'), offsets, lengths, buffer: shared.buffer, count: found.length };
  return { files, buffers: [shared.buffer, offsets.buffer, lengths.buffer] };
}

async function convert(M, id, file) {
  const steps = {};
  let mark = performance.now();
  const step = (name) => {
    const now = performance.now();
    steps[name] = Math.round(now - mark);
    mark = now;
  };
  // The package keeps its own name, so the folder is named as the window names it.
  const name = file.name.replace(/[/\0]/g, '_') || 'package';
  let busyMs;
  try {
    busyMs = await readPackage(M, id, file);
  } catch (err) {
    outBuffer = null;
    if (err instanceof Cancelled) {
      M._dovurur_package_buffer(0);  // lets the package's memory go
      postMessage({ type: Kind.done, id, folder: '', files: [], lines: [], failure: 'cancelled' });
      return;
    }
    if (!(err instanceof ReadFailed)) throw err;  // the module's or the memory's: see below
    // The window's warning, then what the browser said.
    postMessage({ type: Kind.warning, id, text: M.texts.readFailed });
    postMessage({ type: Kind.done, id, folder: '', files: [], lines: [], failure: 'read', detail: err.message });
    return;
  }
  step('read');
  steps.busy = Math.round(busyMs || 0);
  const folder = M.ccall('dovurur_default_folder', 'string', ['string'], [name]);
  sink = new Sink(M, id, file.size);
  postMessage({ type: Kind.progress, id, phase: 'convert', done: 0, total: file.size });
  // (A record decoded ahead may have found no room: the run does without.)
  M.noMemory = false;
  M.ccall('dovurur_convert', null, ['string', 'string'], [name, folder]);
  // The last lines go with the files: the page shows the log once more, not twice.
  const { lines, report } = sink;
  sink = null;
  step('convert');
  if (cancelled.has(id)) {
    // Let go while it converted: nothing of it goes to the page.
    M._dovurur_files_release();
    outBuffer = null;
    ahead = null;
    postMessage({ type: Kind.done, id, folder: '', files: [], lines: [], failure: 'cancelled' });
    return;
  }
  const { files, buffers } = takeFiles(M, folder, outBuffer, ahead);
  ahead = null;
  if (outBuffer && outBuffer.length > 1 << 20 && buffers[0] === outBuffer.buffer) warmBuffer(outBuffer.length);
  outBuffer = null;
  step('collect');
  // A package with nothing in it to write offers no folder to save; one
  // the module lacked memory for, at any step, is too large for the page.
  const failure = busyMs === null || M.noMemory ? 'memory' : files.count === 0 ? 'empty' : null;
  // The steps' milliseconds are for the benchmark.
  postMessage({ type: Kind.done, id, folder, files, lines, steps, failure, report }, buffers);
}

// A name in the zip stays a plain file or folder under the folder it is
// unpacked into, on any system: the core's rule for stored names
// (conversion/safe_name.cpp). No separator, drive, "." or "..", nothing
// Windows would cut or take for a device.
const DEVICES = /^(con|prn|aux|nul|conin\$|conout\$|com[0-9\u00b9\u00b2\u00b3]|lpt[0-9\u00b9\u00b2\u00b3])$/i;
function safePart(part) {
  if (part === '' || part === '.' || part === '..' || /[\x00-\x1f\x7f:*?"<>|\\/]/.test(part)) return false;
  if (part.endsWith('.') || part.endsWith(' ')) return false;
  return !DEVICES.test(part.split('.')[0].replace(/ +$/, ''));
}
// A zip entry is a relative path of such names.
const safeEntry = (path) => path.split('/').every(safePart);

// The zip's one folder: the conversion's folder's own name (as the CLI
// names its folder), or a plain one where that name is not safe.
function topFolder(folder) {
  const name = folder.replace(/\/+$/, '').split('/').pop();
  return safePart(name) ? name : 'dovurur';
}

// Entries are marked as made on Unix with plain permissions: unzip reads a
// UTF-8 name as UTF-8 only from a Unix-made entry, whatever the flag says.
// They lie under one folder named as the CLI names its output folder.
const UNIX = 3;
const FILE_ATTRS = (0o100644 << 16) >>> 0;
const FOLDER_ATTRS = ((0o40755 << 16) | 0x10) >>> 0;  // and the MS-DOS folder bit
// The zip is written here, entry by entry, so that the page hears how far
// it is (ten times a second at most); its pieces go to the page as one Blob.
// Each entry's sizes and CRC stand in its local header: no data descriptors,
// which some tools (7-Zip) refuse after a stored entry.
const CRC_TABLE = (() => {
  const table = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c;
  }
  return table;
})();
function crc32(bytes) {
  let c = -1;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}
// The time stamp of every entry: now, in MS-DOS form.
function dosTime(d) {
  return {
    time: (d.getHours() << 11) | (d.getMinutes() << 5) | (d.getSeconds() >> 1),
    date: ((Math.max(d.getFullYear(), 1980) - 1980) << 9) | ((d.getMonth() + 1) << 5) | d.getDate(),
  };
}
function zip(id, folder, packed) {
  const paths = packed.count > 0 ? packed.paths.split('\0') : [];
  const files = paths.map((path, i) => ({ path, bytes: new Uint8Array(packed.buffer, packed.offsets[i], packed.lengths[i]), picture: packed.pictures[i] === 1 }));
  const top = topFolder(folder);
  const pieces = [];
  const central = [];
  let offset = 0;
  const { time, date } = dosTime(new Date());
  const utf8 = new TextEncoder();
  const entry = (name, bytes, level) => {
    const nameBytes = utf8.encode(name);
    const flags = /[^\x00-\x7f]/.test(name) ? 0x800 : 0;  // the name is UTF-8
    const data = level > 0 ? deflateSync(bytes, { level }) : bytes;
    const crc = bytes.length > 0 ? crc32(bytes) : 0;
    const attrs = name.endsWith('/') ? FOLDER_ATTRS : FILE_ATTRS;
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 20, true);
    local.setUint16(6, flags, true);
    local.setUint16(8, level > 0 ? 8 : 0, true);
    local.setUint16(10, time, true);
    local.setUint16(12, date, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, data.length, true);
    local.setUint32(22, bytes.length, true);
    local.setUint16(26, nameBytes.length, true);
    const head = new DataView(new ArrayBuffer(46));
    head.setUint32(0, 0x02014b50, true);
    for (let i = 4; i < 28; i++) head.setUint8(i + 2, local.getUint8(i));  // as the local header has it
    head.setUint16(4, (UNIX << 8) | 20, true);
    head.setUint32(38, attrs, true);
    head.setUint32(42, offset, true);
    pieces.push(local, nameBytes, data);
    central.push(head, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  };
  const folders = new Set();
  const addFolder = (path) => {
    if (folders.has(path)) return;
    folders.add(path);
    entry(path, new Uint8Array(0), 0);
  };
  addFolder(`${top}/`);
  let told = performance.now();
  for (let n = 0; n < files.length; n++) {
    const f = files[n];
    if (!safeEntry(f.path)) continue;
    const parts = f.path.split('/');
    for (let i = 1; i < parts.length; i++) addFolder(`${top}/${parts.slice(0, i).join('/')}/`);
    // Pictures are already compressed: store them.
    entry(`${top}/${f.path}`, f.bytes, f.picture ? 0 : 6);
    if (performance.now() - told > 100) {
      postMessage({ type: Kind.zipProgress, id, done: n + 1, total: files.length });
      told = performance.now();
    }
  }
  const entries = central.length / 2;
  const centralSize = central.reduce((sum, part) => sum + part.byteLength, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, entries, true);
  end.setUint16(10, entries, true);
  end.setUint32(12, centralSize, true);
  end.setUint32(16, offset, true);
  postMessage({ type: Kind.zipped, id, name: `${top}.zip`, zip: new Blob([...pieces, ...central, end], { type: 'application/zip' }) });
}

// While the user picks a file, the worker readies itself as for a package
// of thousands of small files, with one of its own: the browser compiles the
// module's hot code in tiers, and memory fresh from the system costs a page
// fault per 4 KiB at its first write. The first package then runs as later
// ones do (2,000 records of 4 KiB: about 0.4 s before, 0.1 s after).
function warmUp(M) {
  const records = 2000;
  const bytes = new Uint8Array(3072);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 2654435761) >>> 24;
  const text = btoa(String.fromCharCode(...bytes));
  const parts = ['<files>'];
  const list = ['<list>'];
  for (let r = 0; r < records; r++) list.push(`<item Name="w${r}" FileName="w${r}.bin"/>`);
  list.push('</list>');
  parts.push(`<file filename="list.xml">${btoa(list.join(''))}</file>`);
  for (let r = 0; r < records; r++) parts.push(`<file filename="w${r}.bin">${text}</file>`);
  parts.push('</files>');
  const packageBytes = new TextEncoder().encode(parts.join(''));
  const at = M._dovurur_package_buffer(packageBytes.length);
  if (!at) return;
  M.HEAPU8.set(packageBytes, at);
  M._dovurur_package_arrived(packageBytes.length);
  const folder = M.ccall('dovurur_default_folder', 'string', ['string'], ['warm-up.ffl']);
  sink = { log() {}, warning() {}, record() {}, rename() {}, cut() {} };
  M.ccall('dovurur_convert', null, ['string', 'string'], ['warm-up.ffl', folder]);
  sink = null;
  takeFiles(M, folder, null);
}

// A module that stopped is of no more use (its state is whatever it was
// when it stopped): a fresh one takes the next message.
const usable = (M) => (M.stopped ? newModule() : M);

let queue = ready.then((M) => {
  try {
    warmUp(M);
  } catch (e) {
    if (!M.stopped) M._dovurur_files_release();  // a page that cannot warm up still converts
  }
  postMessage({ type: Kind.ready });
  return usable(M);
});
// Packages the page let go of before their end: one still waiting is
// skipped, one being read stops at its next chunk. (One being converted is
// the page's to stop: it lets this worker go.)
const cancelled = new Set();
onmessage = (e) => {
  const m = e.data;
  if (m.type === Kind.cancel) {
    cancelled.add(m.id);
    return;
  }
  if (m.type === Kind.start) {
    // The release first of all: the page lets a worker of another one go.
    postMessage({ type: Kind.started, version: VERSION });
    if (m.version === VERSION) started(m.wasm);
    else close();
    return;
  }
  queue = queue.then(async (M) => {
    try {
      if (m.type === Kind.convert && cancelled.has(m.id)) postMessage({ type: Kind.done, id: m.id, folder: '', files: [], lines: [], failure: 'cancelled' });
      else if (m.type === Kind.convert) await convert(M, m.id, m.file);
      else if (m.type === Kind.zip) zip(m.id, m.folder, m.files);
    } catch (err) {
      // Memory ran out, in the module or here: the package is too large for the page.
      const noMemory = M.noMemory || err instanceof NoMemory;
      postMessage({ type: Kind.warning, id: m.id, text: noMemory ? M.texts.noMemory : String(err) });
      if (m.type === Kind.convert) {
        if (!M.stopped) M._dovurur_files_release();  // what the run wrote before it stopped
        const lines = sink ? sink.lines : [];
        sink = null;
        outBuffer = null;
        ahead = null;
        postMessage({ type: Kind.done, id: m.id, folder: '', files: [], lines, failure: noMemory ? 'memory' : 'error', detail: noMemory ? '' : String(err) });
      } else if (m.type === Kind.zip) {
        postMessage({ type: Kind.zipped, id: m.id, name: '', zip: null });  // answered, with nothing to save
      }
    }
    return usable(M);
  });
};

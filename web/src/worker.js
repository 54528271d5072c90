// The conversion, off the page's thread: the core (dovurur.js/.wasm) runs on
// Emscripten's in-memory file system, one package at a time.
import createDovurur from './dovurur.js';
import { zipSync } from './fflate.js';
import { Kind } from './messages.js';

let sink = null;  // the package being converted
let written = 0;  // bytes the core has written to files during its run
// The module starts with the page's first message: it brings the module's
// bytes when the page has them inside itself (the one-file page), and the
// module is fetched from beside this script otherwise.
let started = null;
const ready = new Promise((resolve) => { started = resolve; }).then((wasm) => createDovurur({
  // (With the bytes at hand, nothing is looked up: a Blob's address is no base for others.)
  ...(wasm ? { wasmBinary: wasm, locateFile: (file) => file } : { locateFile: (file) => new URL(file, import.meta.url).href }),
  onLog: (line, failure) => sink.log(line, failure),
  onWarning: (text) => sink.warning(text),
}));

// Log lines go to the page in batches, at most ten times a second, with the
// progress: the Base64 text the bytes written so far came from.
class Sink {
  constructor(id, packageSize) {
    this.id = id;
    this.packageSize = packageSize;
    this.lines = [];
    this.sent = performance.now();
    written = 0;
  }
  log(line) {
    this.lines.push(line);
    if (performance.now() - this.sent > 100) this.flush();
  }
  warning(text) {
    this.flush();
    postMessage({ type: Kind.warning, id: this.id, text });
  }
  flush() {
    if (this.lines.length === 0) return;
    const done = Math.min(this.packageSize, Math.round((written * 4) / 3));
    postMessage({ type: Kind.log, id: this.id, lines: this.lines, done, total: this.packageSize });
    this.lines = [];
    this.sent = performance.now();
  }
}

function removeTree(FS, path) {
  let st;
  try { st = FS.lstat(path); } catch (e) { return; }
  if (FS.isDir(st.mode)) {
    for (const name of FS.readdir(path)) {
      if (name !== '.' && name !== '..') removeTree(FS, `${path}/${name}`);
    }
    FS.rmdir(path);
  } else {
    FS.unlink(path);
  }
}

// Small files are written into shared blocks of memory (an arena) rather
// than each into a buffer of its own: the page then gets a few blocks, not
// thousands of buffers, and nothing is copied to gather them. A block goes
// to the page with the files written in it, and the next run starts anew.
const ARENA_BLOCK = 4 << 20;
const ARENA_FILE = 256 << 10;  // larger files keep storage of their own
let arena = null;
let arenaUsed = 0;
const arenaBlocks = new Set();
// Blocks are no larger than the package could fill (Base64 gives three
// bytes for four), so a small package does not keep a block mostly empty.
let arenaBudget = 0;
function arenaSlice(length) {
  if (!arena || arenaUsed + length > arena.length) {
    const block = Math.max(length, Math.min(ARENA_BLOCK, arenaBudget > 0 ? arenaBudget : 64 << 10));
    arenaBudget -= block;
    arena = new Uint8Array(block);
    arenaUsed = 0;
    arenaBlocks.add(arena.buffer);
  }
  const view = arena.subarray(arenaUsed, arenaUsed + length);
  arenaUsed += length;
  return view;
}

const OWN_BUFFER = 1 << 20;
// Takes every file below `root` out of the in-memory file system, in name
// order, by its path relative to `root`, and its node goes with it. Going
// through the nodes rather than by path saves a lookup per file, which
// counts at thousands. Files in the arena go as views of its blocks; a
// larger file's own storage is handed over, not copied; what is left (small
// files with storage of their own) is copied into one shared buffer.
function takeFiles(FS, root) {
  const taken = [];
  let packed = 0;
  const inArena = (bytes) => arenaBlocks.has(bytes.buffer);
  const take = (dir, prefix) => {
    for (const name of Object.keys(dir.contents).sort()) {
      const node = dir.contents[name];
      const path = `${prefix}${name}`;
      if (FS.isDir(node.mode)) {
        take(node, `${path}/`);
      } else if (FS.isFile(node.mode)) {
        const length = node.usedBytes || 0;
        const bytes = node.contents || new Uint8Array(0);
        taken.push({ path, bytes, length });
        if (length < OWN_BUFFER && !inArena(bytes)) packed += length;
      }
      FS.destroyNode(node);
      delete dir.contents[name];
    }
  };
  take(FS.lookupPath(root, { follow: true }).node, '');
  const shared = new Uint8Array(packed);
  let offset = 0;
  const files = taken.map(({ path, bytes, length }) => {
    if (inArena(bytes)) return { path, buffer: bytes.buffer, offset: bytes.byteOffset, length };
    if (length < OWN_BUFFER) {
      // As bytes: the module's memory is Int8Array, and a copy between
      // arrays of different types goes value by value.
      shared.set(new Uint8Array(bytes.buffer, bytes.byteOffset, length), offset);
      offset += length;
      return { path, buffer: shared.buffer, offset: offset - length, length };
    }
    // A copy only of storage not its own, or with much room left over. (A
    // file written at once holds a slice of the module's memory as it is
    // typed, Int8Array: its buffer goes as it is all the same.)
    let own = bytes;
    if (own.byteOffset !== 0 || own.buffer.byteLength - length > Math.max(length, 1 << 20)) {
      own = own.slice(0, length);
    }
    return { path, buffer: own.buffer, offset: 0, length };
  });
  // The blocks go to the page: the next run writes into new ones.
  arena = null;
  arenaBlocks.clear();
  const buffers = [...new Set(files.map((f) => f.buffer))];
  return { files, buffers };
}

// The record decoded ahead, copied out of the module's memory as it is
// decoded: the run later writes the whole record at once, and its file then
// takes this copy, with only the bytes decoded since added to it. A file
// needs its bytes outside the module's memory, and copying them while the
// package arrives leaves only the last ones for after it.
let mirror = null;
// Memory fresh from the system costs a page fault per 4 KiB at its first
// write: copying into a new buffer took several times as long as into one
// written before, and held the read back. So once a record has been decoded
// ahead, a buffer of its size is made and written through while the worker
// waits for the next package, which copies its record into it if it fits.
let warm = null;
let aheadTimer = 0;
function mirrorBuffer(capacity) {
  clearTimeout(aheadTimer);
  const fits = warm && warm.byteLength >= capacity && warm.byteLength - capacity <= Math.max(capacity, 1 << 20);
  const bytes = fits ? new Uint8Array(warm, 0, capacity) : new Uint8Array(capacity);
  warm = null;
  return bytes;
}
function warmBuffer(capacity) {
  clearTimeout(aheadTimer);
  aheadTimer = setTimeout(() => {
    warm = null;
    const bytes = new Uint8Array(capacity);
    bytes.fill(1);
    warm = bytes.buffer;
  }, 0);
}
function mirrorAhead(M) {
  const at = M._dovurur_ahead_bytes();
  if (!at) return;
  if (!mirror || mirror.at !== at) mirror = { at, bytes: mirrorBuffer(M._dovurur_ahead_capacity()), copied: 0 };
  const size = M._dovurur_ahead_size();
  mirror.bytes.set(M.HEAPU8.subarray(at + mirror.copied, at + size), mirror.copied);
  mirror.copied = size;
}

// Reads the package into the module's memory as a stream of bytes, and lets
// the module decode what has arrived while the rest is still on its way:
// reading a large file takes about as long as converting it. The stream
// fills one buffer of ours again and again (a reader that brings its own
// buffer): fresh buffers for every chunk cost the system a page fault per
// 4 KiB, and took a third longer for the same file.
const CHUNK = 2 << 20;
let chunk = new ArrayBuffer(CHUNK);
async function readPackage(M, file) {
  mirror = null;  // none left from a package whose read failed
  const size = file.size;
  arena = null;
  arenaBudget = Math.ceil(size * 0.75) + 3;
  const at = M._dovurur_package_buffer(size);
  if (!at) return null;  // the run warns that it has no memory
  if (chunk.byteLength === 0) chunk = new ArrayBuffer(CHUNK);  // lost with a failed read
  // A browser whose file streams are not streams of bytes gives chunks of its own.
  const stream = file.stream();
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
  let busy = 0;  // the worker's own time while the file arrives, for the benchmark
  for (;;) {
    const { done, value } = await pending;
    const t0 = performance.now();
    if (done) {
      if (byob && value) chunk = value.buffer;
      break;
    }
    if (arrived + value.length > size) throw new Error(`${file.name}: the file changed while it was read`);
    // The module's memory may have grown since the last chunk: its view is taken anew.
    M.HEAPU8.set(value, at + arrived);
    arrived += value.length;
    // The next bytes come into the buffer while the module decodes these.
    if (byob) chunk = value.buffer;
    pending = next();
    M._dovurur_package_arrived(arrived);
    mirrorAhead(M);
    busy += performance.now() - t0;
  }
  if (arrived !== size) throw new Error(`${file.name}: the file changed while it was read`);
  return busy;
}

async function convert(M, id, file) {
  const FS = M.FS;
  const steps = {};
  let mark = performance.now();
  const step = (name) => {
    const now = performance.now();
    steps[name] = Math.round(now - mark);
    mark = now;
  };
  const workDir = `/out/${id}`;
  FS.mkdirTree(workDir);
  // The package keeps its own name, so the folder is named as the window names it.
  const name = file.name.replace(/[\/\0]/g, '_') || 'package';
  let busy;
  try {
    busy = await readPackage(M, file);
  } catch (err) {
    // The window's warning, then what the browser said.
    FS.chdir('/');
    removeTree(FS, workDir);
    postMessage({ type: Kind.warning, id, text: M.UTF8ToString(M._dovurur_read_failed_text()) });
    postMessage({ type: Kind.done, id, folder: '', files: [], lines: [], failure: 'read', detail: String((err && err.message) || err) });
    return;
  }
  step('read');
  steps.busy = Math.round(busy || 0);
  FS.chdir(workDir);
  const folder = M.ccall('dovurur_default_folder', 'string', ['string'], [name]);
  sink = new Sink(id, file.size);
  const aheadCapacity = mirror ? mirror.bytes.length : 0;
  try {
    M.ccall('dovurur_convert', null, ['string', 'string'], [name, folder]);
  } finally {
    mirror = null;
  }
  // The last lines go with the files: the page shows the log once more, not twice.
  const { lines } = sink;
  sink = null;
  step('convert');
  // (A package that could not be read leaves no folder.)
  const root = `${workDir}/${folder}`;
  const { files, buffers } = FS.analyzePath(root).exists ? takeFiles(FS, root) : { files: [], buffers: [] };
  FS.chdir('/');
  removeTree(FS, workDir);
  step('collect');
  // The steps' milliseconds are for the benchmark.
  // A package with nothing in it to write offers no folder to save.
  const failure = busy === null ? 'memory' : files.length === 0 ? 'empty' : null;
  postMessage({ type: Kind.done, id, folder, files, lines, steps, failure }, buffers);
  if (aheadCapacity) warmBuffer(aheadCapacity);
}

// A zip entry is a relative path of plain names: never absolute, never "..".
function safeEntry(path) {
  if (path.startsWith('/') || path.includes('\\') || path.includes('\0')) return false;
  return path.split('/').every((part) => part !== '' && part !== '.' && part !== '..');
}

// Entries are marked as made on Unix with plain permissions: unzip reads a
// UTF-8 name as UTF-8 only from a Unix-made entry, whatever the flag says.
// They lie under one folder named as the CLI names its output folder.
const UNIX = 3;
const FILE_ATTRS = (0o100644 << 16) >>> 0;
const FOLDER_ATTRS = ((0o40755 << 16) | 0x10) >>> 0;  // and the MS-DOS folder bit
function zip(id, name, top, files) {
  const entries = {};
  const folder = (path) => {
    if (!entries[path]) entries[path] = [new Uint8Array(0), { level: 0, os: UNIX, attrs: FOLDER_ATTRS }];
  };
  folder(`${top}/`);
  for (const f of files) {
    if (!safeEntry(f.path)) continue;
    const parts = f.path.split('/');
    for (let i = 1; i < parts.length; i++) folder(`${top}/${parts.slice(0, i).join('/')}/`);
    // Pictures are already compressed: store them.
    entries[`${top}/${f.path}`] = [new Uint8Array(f.bytes), { level: f.picture ? 0 : 6, os: UNIX, attrs: FILE_ATTRS }];
  }
  const bytes = zipSync(entries);
  postMessage({ type: Kind.zipped, id, name, zip: bytes.buffer }, [bytes.buffer]);
}

// Emscripten's in-memory files grow by an eighth once past 1 MiB, copying
// the whole file each time: a 48 MiB picture written a chunk at a time would
// be copied some thirty times. Growing eightfold there copies it twice at
// most; takeFiles trims what is left over.
ready.then((M) => {
  const MEMFS = M.FS.filesystems.MEMFS;
  const expand = MEMFS.expandFileStorage;
  MEMFS.expandFileStorage = function (node, capacity) {
    const previous = node.contents ? node.contents.length : 0;
    const grown = previous * (previous < 1 << 20 ? 2 : 8);
    return expand.call(this, node, capacity > previous ? Math.max(capacity, grown) : capacity);
  };
  // A small file's first write goes into the arena (see arenaSlice); any
  // later write that does not fit gives it storage of its own as usual.
  // (Files take their operations from a table made when the file system started.)
  const fileOps = MEMFS.ops_table.file.stream;
  const streamWrite = fileOps.write;
  fileOps.write = function (stream, buffer, offset, length, position, canOwn) {
    const node = stream.node;
    // The record decoded ahead, written whole from where it was decoded.
    if (mirror && offset === mirror.at && buffer.buffer === M.HEAPU8.buffer && position === 0 &&
        node.usedBytes === 0 && length >= mirror.copied && length <= mirror.bytes.length) {
      mirror.bytes.set(M.HEAPU8.subarray(offset + mirror.copied, offset + length), mirror.copied);
      node.contents = mirror.bytes.subarray(0, length);
      node.usedBytes = length;
      node.timestamp = Date.now();
      mirror = null;
      return length;
    }
    if (length > 0 && length <= ARENA_FILE && position === 0 && node.usedBytes === 0 &&
        buffer.buffer === M.HEAPU8.buffer) {
      const view = arenaSlice(length);
      view.set(M.HEAPU8.subarray(offset, offset + length));
      node.contents = view;
      node.usedBytes = length;
      node.timestamp = Date.now();
      return length;
    }
    return streamWrite.call(this, stream, buffer, offset, length, position, canOwn);
  };
  const FS = M.FS;
  // Counting the bytes as they are written costs nothing; a stat per
  // written file, by path, cost as much as the writes at thousands of files.
  const write = FS.write;
  FS.write = function (...args) {
    const n = write.apply(this, args);
    written += n;
    return n;
  };
  // Every open, stat and rename resolves its path, and Emscripten's lookup
  // normalises the path again at every step. A plain path (no ".", "..",
  // links) walks the nodes directly; anything else goes the general way.
  const lookupPath = FS.lookupPath;
  FS.lookupPath = function (path, opts = {}) {
    if (typeof path !== 'string' || path === '' || opts.recurse_count) return lookupPath.call(this, path, opts);
    const parts = (path[0] === '/' ? path : `${FS.cwd()}/${path}`).split('/').filter((p) => p !== '');
    if (parts.some((p) => p === '.' || p === '..')) return lookupPath.call(this, path, opts);
    let current = FS.root;
    let currentPath = '';
    for (let i = 0; i < parts.length; i++) {
      const last = i === parts.length - 1;
      if (last && opts.parent) break;
      current = FS.lookupNode(current, parts[i]);
      currentPath += `/${parts[i]}`;
      if (current.mounted && (!last || opts.follow_mount !== false)) current = current.mounted.root;
      if ((!last || opts.follow) && FS.isLink(current.mode)) return lookupPath.call(this, path, opts);
    }
    return { path: currentPath || '/', node: current };
  };
  // Whether a folder holds a name, as the general lookup would find it, but
  // without the exception it throws for a name not there.
  const present = (parent, name) => {
    if (name === '__proto__' || Object.prototype.hasOwnProperty.call(parent.contents, name)) return true;
    for (let node = FS.nameTable[FS.hashName(parent.id, name)]; node; node = node.name_next) {
      if (node.parent.id === parent.id && node.name === name) return true;
    }
    return false;
  };
  // The core creates every file it writes with O_WRONLY|O_CREAT|O_TRUNC under
  // a name not yet there. The general open normalises the path, looks it up
  // (failing), and looks up its folder twice more while making the node; this
  // looks up the folder once and makes the node there. Anything else, and
  // any name already there, takes the general way.
  const open = FS.open;
  FS.open = function (path, flags, mode, fdStart, fdEnd) {
    if (typeof path === 'string' && (flags & 3) === 1 && (flags & 64) && (flags & 512) && !(flags & 128)) {
      const slash = path.lastIndexOf('/');
      const name = path.slice(slash + 1);
      if (name !== '' && name !== '.' && name !== '..') {
        let parent = null;
        try {
          parent = FS.lookupPath(slash > 0 ? path.slice(0, slash) : slash === 0 ? '/' : '.', { follow: true }).node;
        } catch (e) {
          // the general way reports it
        }
        if (parent && FS.isDir(parent.mode) && parent.contents && typeof parent.node_ops.mknod === 'function' &&
            !present(parent, name) && !FS.nodePermissions(parent, 'wx')) {
          const node = parent.node_ops.mknod(parent, name, ((mode === undefined ? 438 : mode) & 4095) | 32768, 0);
          const stream = FS.createStream({
            node, path: FS.getPath(node), flags: flags & ~(128 | 512 | 131072), seekable: true, position: 0,
            stream_ops: node.stream_ops, ungotten: [], error: false,
          }, fdStart, fdEnd);
          if (stream.stream_ops.open) stream.stream_ops.open(stream);
          return stream;
        }
      }
    }
    return open.call(this, path, flags, mode, fdStart, fdEnd);
  };
});

let queue = ready;
onmessage = (e) => {
  const m = e.data;
  if (m.type === Kind.start) {
    started(m.wasm);
    return;
  }
  queue = queue.then(async (M) => {
    try {
      if (m.type === Kind.convert) await convert(M, m.id, m.file);
      else if (m.type === Kind.zip) zip(m.id, m.name, m.top, m.files);
    } catch (err) {
      postMessage({ type: Kind.warning, id: m.id, text: String(err) });
      if (m.type === Kind.convert) {
        const lines = sink ? sink.lines : [];
        sink = null;
        postMessage({ type: Kind.done, id: m.id, folder: '', files: [], lines, failure: 'error', detail: String(err) });
      }
    }
    return M;
  });
};

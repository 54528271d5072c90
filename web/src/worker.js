'use strict';
// The conversion, off the page's thread: the core (dovurur.js/.wasm) runs on
// Emscripten's in-memory file system, one package at a time.
// The page starts it from a blob and names the folder of its files.
const base = self.dovururBase || new URL('.', self.location.href).href;
importScripts(`${base}fflate.js`, `${base}dovurur.js`);

let sink = null;  // the package being converted
const ready = createDovurur({
  locateFile: (file) => base + file,
  onLog: (line, failure) => sink.log(line, failure),
  onWarning: (text) => sink.warning(text),
});

// Log lines go to the page in batches, at most ten times a second.
class Sink {
  constructor(id, total) {
    this.id = id;
    this.total = total;
    this.lines = [];
    this.recordsDone = 0;
    this.sent = performance.now();
  }
  log(line) {
    this.lines.push(line);
    if (this.lines.length > 1 || this.recordsDone > 0) this.recordsDone++;
    if (performance.now() - this.sent > 100) this.flush();
  }
  warning(text) {
    this.flush();
    postMessage({ type: 'warning', id: this.id, text });
  }
  flush() {
    if (this.lines.length === 0) return;
    postMessage({ type: 'log', id: this.id, lines: this.lines, recordsDone: this.recordsDone, total: this.total });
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

// Every file below `root`, by its path relative to it, in name order.
function listFiles(FS, root) {
  const out = [];
  const walk = (dir, prefix) => {
    let names;
    try { names = FS.readdir(dir); } catch (e) { return; }
    names = names.filter((n) => n !== '.' && n !== '..').sort();
    for (const name of names) {
      const path = `${dir}/${name}`;
      const st = FS.lstat(path);
      if (FS.isDir(st.mode)) walk(path, `${prefix}${name}/`);
      else if (FS.isFile(st.mode)) out.push({ path: `${prefix}${name}`, bytes: FS.readFile(path).buffer });
    }
  };
  walk(root, '');
  return out;
}

async function convert(M, id, file) {
  const FS = M.FS;
  const inDir = `/packages/${id}`;
  const workDir = `/work/${id}`;
  FS.mkdirTree(inDir);
  FS.mkdirTree(workDir);
  // The package's own name, so the folder is named as the window names it.
  const name = file.name.replace(/[\/\0]/g, '_') || 'package';
  const packagePath = `${inDir}/${name}`;
  FS.writeFile(packagePath, new Uint8Array(await file.arrayBuffer()));
  FS.chdir(workDir);
  const folder = M.ccall('dovurur_default_folder', 'string', ['string'], [name]);
  sink = new Sink(id, M.ccall('dovurur_count_records', 'number', ['string'], [packagePath]));
  M.ccall('dovurur_convert', null, ['string', 'string'], [packagePath, folder]);
  sink.flush();
  sink = null;
  const folderPath = FS.lookupPath(folder, { follow: true }).path;
  const files = listFiles(FS, folderPath);
  FS.chdir('/');
  FS.unlink(packagePath);
  removeTree(FS, folderPath);
  removeTree(FS, workDir);
  postMessage({ type: 'done', id, folder, files }, files.map((f) => f.bytes));
}

// A zip entry is a relative path of plain names: never absolute, never "..".
function safeEntry(path) {
  if (path.startsWith('/') || path.includes('\\') || path.includes('\0')) return false;
  return path.split('/').every((part) => part !== '' && part !== '.' && part !== '..');
}

function zip(id, name, files) {
  const entries = {};
  for (const f of files) {
    if (!safeEntry(f.path)) continue;
    // Pictures are already compressed: store them.
    entries[f.path] = [new Uint8Array(f.bytes), { level: f.picture ? 0 : 6 }];
  }
  const bytes = fflate.zipSync(entries);
  postMessage({ type: 'zip', id, name, zip: bytes.buffer }, [bytes.buffer]);
}

let queue = ready;
onmessage = (e) => {
  const m = e.data;
  queue = queue.then(async (M) => {
    try {
      if (m.type === 'convert') await convert(M, m.id, m.file);
      else if (m.type === 'zip') zip(m.id, m.name, m.files);
    } catch (err) {
      postMessage({ type: 'warning', id: m.id, text: String(err) });
      if (m.type === 'convert') postMessage({ type: 'done', id: m.id, folder: '', files: [] });
    }
    return M;
  });
};

// The page: hands packages to the worker and shows what each conversion said
// and wrote. Element ids are kept stable for tests and people's scripts.
import { Kind } from './messages.js';

const $ = (id) => document.getElementById(id);

// The page's release, written in by the build (tools/versioned.js), as it is
// in the worker's script. A page runs only a worker of its own release: after
// a release the site's worker.js may be another than the one this page was
// made with, and their messages may mean other things.
const VERSION = '@VERSION@';

// The worker starts from a blob so that it lives under this page's
// Content-Security-Policy (a worker fetched from a file would get its policy
// from server headers, which a plain static server does not send). The
// one-file page carries the worker and the module's bytes inside itself.
function startWorker() {
  const inline = document.getElementById('dovurur-worker');
  const source = inline ? inline.textContent : `import ${JSON.stringify(new URL('worker.js', import.meta.url).href)};`;
  // (The one-file page's worker is one classic script: see tools/one_file.js.)
  const w = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), { type: inline ? 'classic' : 'module' });
  let wasm = null;
  const bytes = document.getElementById('dovurur-wasm');
  if (bytes) wasm = Uint8Array.from(atob(bytes.textContent.trim()), (c) => c.charCodeAt(0));
  w.postMessage({ type: Kind.start, version: VERSION, wasm }, wasm ? [wasm.buffer] : []);
  w.onmessage = (e) => fromWorker(w, e.data);
  w.addEventListener('error', (e) => {
    if (w === candidate) {
      candidate = null;  // the worker there is keeps its place
      w.terminate();
      return;
    }
    // A worker that cannot start (its script refused or broken) fails every
    // package waiting for it, rather than leaving them converting for ever.
    if (w === worker) stop('error', e.message || 'the worker\'s script could not load');
  });
  return w;
}
let stopped = null;  // { failure, detail } once no worker can convert for this page
let worker = null;
let started = false;  // the worker said it is of this page's release
let unanswered = 0;  // conversions and zips the worker has been given and not answered

function stop(failure, detail) {
  stopped = { failure, detail };
  if (failure === 'error') console.error(`the worker stopped: ${detail}`);
  for (const p of packages.values()) {
    if (!p.done) finish(p, { folder: '', files: [], lines: [], failure, detail });
  }
}

// A worker of another release is let go before it is given anything it
// would act on: it says its release first of all (an older worker that does
// not, says something else first). For tests and scripts, <html>'s
// data-refused-worker then holds its release.
function refuse(w, m) {
  w.terminate();
  document.documentElement.dataset.refusedWorker = (m && m.type === Kind.started && String(m.version)) || 'unknown';
}

// A module's memory grows to its largest package and never shrinks: once a
// package has been closed and the worker has had nothing to do for a few
// seconds, it is replaced by a fresh one, and the memory of every package
// converted so far goes back. Until then the next package meets a worker
// already warm, as someone working through several packages does.
// The fresh one takes over only once it has said it is of this page's
// release; one of another release is let go and the warm one stays (with
// its memory) until the page is reloaded.
const renewAfterMs = 3000;
let renew = false;
let renewTimer = 0;
let workers = 0;
let candidate = null;  // the fresh worker, until it says its release
let renewable = true;
function renewWorkerWhenIdle() {
  renew = true;
  clearTimeout(renewTimer);
  if (unanswered > 0 || stopped || !renewable) return;
  renewTimer = setTimeout(() => {
    if (unanswered > 0 || stopped || candidate) return;  // a zip asked for meanwhile
    renew = false;
    candidate = startWorker();
  }, renewAfterMs);
}

function fromWorker(w, m) {
  if (w === candidate) {
    candidate = null;
    if (m.type !== Kind.started || m.version !== VERSION) {
      refuse(w, m);
      renewable = false;
    } else if (unanswered > 0 || stopped) {
      // Work came meanwhile: the warm worker does it, and is replaced after.
      w.terminate();
      renew = true;
    } else {
      worker.terminate();
      worker = w;
      started = true;
      workerTookOver();
    }
  } else if (w !== worker) {
    // (one let go, whose last messages were on their way)
  } else if (started) {
    onWorkerMessage(m);
  } else if (m.type === Kind.started && m.version === VERSION) {
    started = true;
  } else {
    refuse(w, m);
    stop('release', '');
  }
}
// For tests and benchmarks: how many workers the page has had, and (below) when the one there is ready.
function workerTookOver() {
  renew = false;
  delete document.documentElement.dataset.ready;
  document.documentElement.dataset.workers = String(++workers);
}
const packages = new Map();  // id -> package state
let shown = null;
let nextId = 1;

// Anything whose first bytes name a picture format is shown as one.
function pictureType(b) {
  const starts = (...sig) => sig.every((v, i) => b[i] === v);
  if (starts(0x47, 0x49, 0x46, 0x38)) return 'image/gif';
  if (starts(0x89, 0x50, 0x4e, 0x47)) return 'image/png';
  if (starts(0xff, 0xd8, 0xff)) return 'image/jpeg';
  if (starts(0x42, 0x4d)) return 'image/bmp';
  if (starts(0x52, 0x49, 0x46, 0x46) && b[8] === 0x57 && b[9] === 0x45 && b[10] === 0x42 && b[11] === 0x50) return 'image/webp';
  return null;
}

// The display name: the renamed file's name without the ".gif" the conversion added.
const displayName = (path) => (path.endsWith('.gif') ? path.slice(0, -4) : path);
const count = new Intl.NumberFormat('en-US');
const bytesText = (n) => `${count.format(n)} 字节 bytes`;

function addPackage(file) {
  const p = {
    id: nextId++, name: file.name, folder: '', lines: [], warnings: [],
    files: null, done: false, failure: null, detail: '', progress: 0, total: 0, urls: [], timer: 0, button: null,
  };
  packages.set(p.id, p);
  const li = document.createElement('li');
  p.button = document.createElement('button');
  p.button.type = 'button';
  p.button.textContent = p.name;
  p.button.addEventListener('click', () => show(p));
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'close';
  close.textContent = '×';
  close.setAttribute('aria-label', `关闭 Close ${p.name}`);
  close.addEventListener('click', () => closePackage(p));
  p.item = li;
  li.append(p.button, close);
  $('packages').append(li);
  // Packages that take longer than half a second get a progress bar.
  p.timer = setTimeout(() => { p.slow = true; if (shown === p) renderProgress(p); }, 500);
  if (stopped) setTimeout(() => finish(p, { folder: '', files: [], lines: [], ...stopped }), 0);
  else {
    unanswered++;
    clearTimeout(renewTimer);
    worker.postMessage({ type: Kind.convert, id: p.id, file });
  }
  return p;
}

// A closed package gives back what it held: its pictures' addresses and its
// files (a conversion still running ends unheard).
function closePackage(p) {
  clearTimeout(p.timer);
  for (const url of p.urls) URL.revokeObjectURL(url);
  p.urls = [];
  p.files = null;
  packages.delete(p.id);
  const next = p.item.nextElementSibling || p.item.previousElementSibling;
  p.item.remove();
  renewWorkerWhenIdle();
  if (shown !== p) return;
  shown = null;
  // (Its pictures, shown until now, hold their decoded images.)
  $('gallery').replaceChildren();
  $('others').replaceChildren();
  const rest = [...packages.values()];
  const q = next ? rest.find((r) => r.item === next) : null;
  if (q) {
    show(q);
  } else {
    $('result').hidden = true;
    $('drop').focus();
  }
}

function show(p) {
  shown = p;
  for (const q of packages.values()) q.button.setAttribute('aria-current', String(q === p));
  $('result').hidden = false;
  $('name').textContent = p.name;
  renderLog(p);
  renderWarnings(p);
  renderFailure(p);
  renderProgress(p);
  renderFiles(p);
}

function renderLog(p) { $('log').textContent = p.lines.join('\n'); }

function renderWarnings(p) {
  $('warnings').replaceChildren(...p.warnings.map((w) => {
    const li = document.createElement('li');
    li.textContent = w;
    return li;
  }));
}

// What went wrong, in the page's words, beside the window's warning.
const FAILURES = {
  empty: ['这个文件里没有可转换的记录：它是 ffl 文件吗？', 'No records to convert in this file: is it an .ffl package?'],
  read: ['浏览器读不了这个文件（选择之后被改动、移走或删除了？）', 'The browser could not read this file (was it changed, moved or deleted after it was chosen?)'],
  memory: ['这个文件太大，本页放不进内存。', 'This file is too large for the page to hold in memory.'],
  error: ['转换中途出错。', 'The conversion stopped on an error.'],
  release: ['网站上的本页已换了版本：请重新加载本页。', 'The site holds another release of this page now: reload the page.'],
};
function renderFailure(p) {
  const box = $('failure');
  box.hidden = !p.failure;
  if (!p.failure) {
    box.replaceChildren();
    return;
  }
  const [zh, en] = FAILURES[p.failure];
  const english = document.createElement('span');
  english.lang = 'en';
  english.textContent = en + (p.detail ? ` (${p.detail})` : '');
  box.replaceChildren(`${zh} `, english);
}

function markFailed(p) {
  p.button.classList.add('failed');
  const mark = document.createElement('span');
  mark.className = 'mark';
  mark.textContent = ' ✕ 失败';
  p.button.append(mark);
}

function renderProgress(p) {
  const bar = $('progress');
  bar.hidden = p.done || !p.slow;
  if (p.progress > 0) {
    bar.max = p.total;
    bar.value = p.progress;
  } else {
    bar.removeAttribute('value');  // nothing written yet: the bar just moves
  }
}

function renderFiles(p) {
  const gallery = $('gallery');
  const others = $('others');
  const zip = $('zip');
  $('result').dataset.state = !p.done ? 'converting' : p.failure ? 'failed' : 'done';
  zip.disabled = !p.done;
  zip.hidden = !!p.failure;
  if (!p.done) {
    gallery.replaceChildren();
    others.replaceChildren();
    return;
  }
  const figures = [];
  const items = [];
  let morePictures = 0;
  let moreOthers = 0;
  for (const f of p.files) {
    if (f.type && figures.length >= SHOWN) {
      morePictures++;
    } else if (f.type) {
      // A picture's address is made when it is first shown.
      if (!f.url) {
        f.url = URL.createObjectURL(new Blob([f.bytes], { type: f.type }));
        p.urls.push(f.url);
      }
      const figure = document.createElement('figure');
      // The picture itself saves it alone, under its name in the folder.
      const link = document.createElement('a');
      link.href = f.url;
      link.download = f.path.split('/').pop();
      const img = document.createElement('img');
      // Thousands of pictures: those out of sight load when scrolled to,
      // and none holds up the page while it decodes.
      img.loading = 'lazy';
      img.decoding = 'async';
      img.src = f.url;
      img.alt = displayName(f.path);
      const caption = document.createElement('figcaption');
      caption.textContent = displayName(f.path);
      link.append(img);
      figure.append(link, caption);
      figures.push(figure);
    } else if (items.length >= SHOWN) {
      moreOthers++;
    } else {
      const li = document.createElement('li');
      li.textContent = `${f.path} — ${bytesText(f.size)}`;
      items.push(li);
    }
  }
  gallery.replaceChildren(...figures);
  others.replaceChildren(...items);
  more($('more-pictures'), morePictures, '张图片', 'pictures');
  more($('more-others'), moreOthers, '个文件', 'files');
}

// Of a package of thousands of files, the first few hundred of each kind are
// shown, and how many more there are: all of them are in the zip.
const SHOWN = 300;
function more(element, n, zh, en) {
  element.hidden = n === 0;
  element.textContent = n === 0 ? '' : `另有 ${count.format(n)} ${zh}未列出，都在 zip 里。 ${count.format(n)} more ${en} not listed; all are in the zip.`;
}

// A package's conversion has ended: its files, its outcome, shown if it is.
function finish(p, m) {
  const shownFrom = performance.now();
  clearTimeout(p.timer);
  for (const line of m.lines) p.lines.push(line);  // (a spread of many lines overflows the stack)
  p.folder = m.folder;
  p.files = m.files.map((f) => {
    const bytes = new Uint8Array(f.buffer, f.offset, f.length);
    const type = pictureType(bytes);
    return { path: f.path, size: f.length, bytes, picture: !!type, type, url: null };
  });
  p.done = true;
  p.failure = m.failure || null;
  p.detail = m.detail || '';
  if (p.failure) markFailed(p);
  if (shown === p) show(p);
  const steps = { ...(m.steps || {}), show: Math.round(performance.now() - shownFrom) };
  document.dispatchEvent(new CustomEvent('dovurur-done', { detail: { name: p.name, steps } }));
}

function onWorkerMessage(m) {
  if (m.type === Kind.ready) {
    // For tests and benchmarks: the page has nothing left to prepare.
    document.documentElement.dataset.ready = 'true';
    return;
  }
  if (m.type === Kind.zipped || m.type === Kind.done) unanswered--;
  const p = packages.get(m.id);
  if (!p) {
    if (renew) renewWorkerWhenIdle();
    return;
  }
  if (m.type === Kind.log) {
    p.lines.push(...m.lines);
    p.progress = m.done;
    p.total = m.total;
    if (shown === p) { renderLog(p); renderProgress(p); }
  } else if (m.type === Kind.warning) {
    p.warnings.push(m.text);
    if (shown === p) renderWarnings(p);
  } else if (m.type === Kind.done) {
    finish(p, m);
  } else if (m.type === Kind.zipped && m.zip) {
    const url = URL.createObjectURL(new Blob([m.zip], { type: 'application/zip' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = m.name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }
  if (renew) renewWorkerWhenIdle();
}
worker = startWorker();
workerTookOver();

function take(files) {
  let first = null;
  for (const file of files) {
    const p = addPackage(file);
    if (!first) first = p;
  }
  if (first) show(first);
}

$('file').addEventListener('change', (e) => {
  take(Array.from(e.target.files));
  e.target.value = '';
});
const drop = $('drop');
// From the keyboard, the drop zone opens the picker as a click on it does.
drop.addEventListener('keydown', (e) => {
  if (e.key !== 'Enter' && e.key !== ' ') return;
  e.preventDefault();
  $('file').click();
});
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  take(Array.from(e.dataTransfer.files));
});

// Installed, the app opens the packages the system hands it ("open with").
if ('launchQueue' in window) {
  window.launchQueue.setConsumer(async (params) => {
    const files = await Promise.all((params.files || []).map((handle) => handle.getFile()));
    if (files.length > 0) take(files);
  });
}

// Kept for use offline, where there is a site to keep it for (not the one-file page).
if ('serviceWorker' in navigator && !document.getElementById('dovurur-worker') && window.isSecureContext) {
  navigator.serviceWorker.register(new URL('sw.js', import.meta.url)).catch(() => {});
}

$('zip').addEventListener('click', () => {
  const p = shown;
  if (!p || !p.done || p.failure) return;
  unanswered++;
  // The worker names the zip and its folder after the conversion's folder.
  worker.postMessage({
    type: Kind.zip, id: p.id, folder: p.folder,
    files: p.files.map((f) => ({ path: f.path, bytes: f.bytes.slice(0), picture: f.picture })),
  });
});

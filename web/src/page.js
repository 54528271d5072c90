// @ts-check
// The page: hands packages to the worker and shows what each conversion said
// and wrote. Element ids are kept stable for tests and people's scripts.
import { Kind } from './messages.js';
import { LANGUAGES, coreText, language, languageFor, setLanguage, t } from './texts.js';
import { WorkerBridge } from './worker_bridge.js';

/** @param {string} id */
const $ = (id) => document.getElementById(id);
/** @param {string} id @returns {HTMLInputElement} */
const input = (id) => /** @type {HTMLInputElement} */ (document.getElementById(id));

// The page's release, written in by the build (tools/versioned.js), as it is
// in the worker's script. A page runs only a worker of its own release: after
// a release the site's worker.js may be another than the one this page was
// made with, and their messages may mean other things.
const VERSION = '@VERSION@';

// The worker, its start, renewal and messages: the page draws what it says.
const bridge = new WorkerBridge(VERSION, {
  onMessage: (m) => onWorkerMessage(m),
  onStop: (stop) => {
    for (const p of packages.values()) {
      if (!p.done && !p.ending) finish(p, { folder: '', files: [], lines: [], ...stop });
    }
  },
});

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
const bytesText = (n) => t('bytes', n);

function addPackage(file) {
  const p = {
    id: nextId++, name: file.name, folder: '', lines: [], warnings: [],
    files: null, done: false, failure: null, detail: '', progress: 0, total: 0, urls: [], button: null,
    // The worker's step: queued, read (progress: bytes read) or convert
    // (progress: bytes written; records: records done). The file is kept
    // until then, for a worker that takes over.
    file, phase: 'queued', records: 0, report: null,
  };
  packages.set(p.id, p);
  const li = document.createElement('li');
  p.button = document.createElement('button');
  p.button.type = 'button';
  p.mark = document.createElement('span');
  p.mark.className = 'mark';
  p.mark.hidden = true;
  const name = document.createElement('span');
  name.textContent = p.name;
  // The mark stands before the name, away from the close button.
  p.button.append(p.mark, name);
  p.button.addEventListener('click', () => show(p));
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'close';
  close.textContent = '×';
  close.setAttribute('aria-label', t('close', p.name));
  close.addEventListener('click', () => closePackage(p));
  p.item = li;
  li.append(p.button, close);
  $('packages').append(li);
  const { stopped } = bridge;
  if (stopped) setTimeout(() => finish(p, { folder: '', files: [], lines: [], ...stopped }), 0);
  else bridge.send({ type: Kind.convert, id: p.id, file });
  return p;
}

// A package let go before its end ends at once. The worker skips it, or
// stops reading it; one the worker is converting cannot be stopped there
// (the run holds the worker's thread), so that worker is let go for a fresh
// one, which takes the packages still waiting.
function cancelPackage(p) {
  if (p.done || p.ending) return;
  const converting = p.phase === 'convert';
  finish(p, { folder: '', files: [], lines: [], failure: 'cancelled' });
  if (bridge.stopped) return;
  if (converting) replaceWorker();
  else bridge.cancel(p.id);
}
function replaceWorker() {
  const again = [];
  for (const q of packages.values()) {
    if (q.zipping) {
      q.zipping = false;  // asked of the worker let go: asked for again by hand
      if (shown === q) renderZip(q);
    }
    if (q.done) continue;
    q.phase = 'queued';
    again.push({ type: Kind.convert, id: q.id, file: q.file });
    if (shown === q) renderProgress(q);
  }
  bridge.replace(again);
}

// A closed package gives back what it held: its pictures' addresses and its
// files (a conversion still running ends unheard).
function closePackage(p) {
  if (!p.done) cancelPackage(p);
  for (const url of p.urls) URL.revokeObjectURL(url);
  p.urls = [];
  p.files = null;
  packages.delete(p.id);
  const next = p.item.nextElementSibling || p.item.previousElementSibling;
  p.item.remove();
  bridge.renewWhenIdle();
  if (shown !== p) return;
  shown = null;
  // (Its pictures, shown until now, hold their decoded images; the view's
  // observer, disconnected or not, holds the files it was drawing.)
  clearTimeout(filesView.timer);
  if (filesView.sight) filesView.sight.disconnect();
  filesView = { p: null, done: false, timer: 0, sight: null };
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

/** @param {any} p @param {boolean} [again] its log drawn anew */
function show(p, again = false) {
  shown = p;
  for (const q of packages.values()) q.button.setAttribute('aria-current', String(q === p));
  $('result').hidden = false;
  $('name').textContent = p.name;
  renderLog(p, again);
  renderWarnings(p);
  renderFailure(p);
  renderProblems(p);
  renderProgress(p);
  renderFiles(p);
}

// The log is drawn in pieces of LOG_PIECE lines, each a block of its own
// that the browser lays out only once scrolled to, and a few pieces at a
// time: 20,000 lines set at once held the page for hundreds of milliseconds.
// Lines that come later are added to what is drawn.
const LOG_PIECE = 500;
const SLICE_MS = 8;  // the drawing's share of one task, before it lets the page go on
let logView = { p: null, drawn: 0, piece: null, inPiece: 0, timer: 0 };
/** @param {any} p @param {boolean} [again] drawn anew (the page's language changed) */
function renderLog(p, again = false) {
  if (logView.p !== p || again) {
    clearTimeout(logView.timer);
    $('log').replaceChildren();
    logView = { p, drawn: 0, piece: null, inPiece: 0, timer: 0 };
  }
  if (!logView.timer) drawLog();
}
function drawLog() {
  const view = logView;
  view.timer = 0;
  const { p } = view;
  const log = $('log');
  const until = performance.now() + SLICE_MS;
  while (view.drawn < p.lines.length && performance.now() < until) {
    if (!view.piece || view.inPiece >= LOG_PIECE) {
      if (view.piece) view.piece.appendData('\n');
      const block = document.createElement('span');
      block.className = 'piece';
      view.piece = document.createTextNode('');
      block.append(view.piece);
      log.append(block);
      view.inPiece = 0;
    }
    const take = Math.min(LOG_PIECE - view.inPiece, p.lines.length - view.drawn);
    const text = p.lines.slice(view.drawn, view.drawn + take).map(coreText).join('\n');
    view.piece.appendData(view.inPiece > 0 ? `\n${text}` : text);
    view.inPiece += take;
    view.drawn += take;
  }
  if (view.drawn < p.lines.length) view.timer = setTimeout(drawLog, 0);
  else settle(p);
}

// The section says it is done once all of it is drawn (for tests and scripts).
function settle(p) {
  if (shown !== p) return;
  const drawn = logView.p === p && logView.drawn === p.lines.length && filesView.p === p && filesView.done;
  $('result').dataset.state = !p.done || !drawn ? 'converting' : p.failure === 'cancelled' ? 'cancelled' : p.failure ? 'failed' : 'done';
}

function renderWarnings(p) {
  $('warnings').replaceChildren(...p.warnings.map((w) => {
    const li = document.createElement('li');
    li.textContent = coreText(w);
    return li;
  }));
}

// What went wrong, in the page's words, beside the window's warning.
const FAILURES = {
  empty: () => t('failedEmpty'), read: () => t('failedRead'), memory: () => t('failedMemory'),
  error: () => t('failedError'), release: () => t('failedRelease'), cancelled: () => t('failedCancelled'),
};
function renderFailure(p) {
  const box = $('failure');
  box.hidden = !p.failure;
  if (!p.failure) {
    box.replaceChildren();
    return;
  }
  box.textContent = FAILURES[p.failure]() + (p.detail ? ` (${p.detail})` : '');
}

// What went wrong beside a run that ended, in a list of lines: damaged
// records, a package cut short, renames that failed, files not written,
// warnings. Empty for a clean run.
const NAMES_SHOWN = 20;
function problemsOf(p) {
  const r = p.report;
  const out = [];
  const names = (list, count, name) => {
    const shown = list.slice(0, NAMES_SHOWN).map(name);
    const rest = count - shown.length;
    return shown.join('; ') + (rest > 0 ? t('andMore', rest) : '');
  };
  if (r && r.damagedCount > 0) {
    out.push(t('damaged', r.damagedCount) +
      names(r.damaged, r.damagedCount, (d) => `${d.name} (${d.damage})`));
  }
  if (r && r.cut) out.push(t('cut'));
  if (r && r.failedRenameCount > 0) {
    out.push(t('renamesFailed', r.failedRenameCount) +
      names(r.failedRenames, r.failedRenameCount, (f) => `${f.from} → ${f.display}`));
  }
  if (r && r.failureCount > 0) {
    out.push(t('stepsFailed', r.failureCount) + names(r.failures, r.failureCount, (l) => l));
  }
  return out;
}

// The tab's mark, before its name: failed, or ended with something to read.
function renderMark(p) {
  // (Warnings are shown as they come, in a list of their own.)
  const troubled = !p.failure && (problemsOf(p).length > 0 || p.warnings.length > 0);
  p.button.classList.toggle('failed', !!p.failure && p.failure !== 'cancelled');
  p.button.classList.toggle('troubled', troubled);
  p.mark.hidden = !(p.failure || troubled);
  p.mark.textContent = p.failure === 'cancelled' ? t('markCancelled') : p.failure ? t('markFailed') : troubled ? t('markTroubled') : '';
  p.mark.title = troubled ? t('markTroubledTitle') : '';
}

// The alert naming what went wrong and the records concerned.
function renderProblems(p) {
  const box = $('problems');
  const lines = p.done && !p.failure ? problemsOf(p) : [];
  box.hidden = lines.length === 0;
  box.replaceChildren(...lines.map((line) => {
    const li = document.createElement('li');
    li.textContent = line;
    return li;
  }));
}

// The figure beside the bar: bytes read, then records done; the bar's
// value (also aria-valuenow) in percent of the step.
function renderProgress(p) {
  $('progress-part').hidden = p.done;
  if (p.done) return;
  const bar = /** @type {HTMLProgressElement} */ ($('progress'));
  const figure = $('progress-figure');
  let text;
  if (p.phase === 'queued') {
    text = t('waiting');
  } else if (p.phase === 'read') {
    text = t('read', p.progress, p.total);
  } else {
    text = t('written', p.records);
  }
  figure.textContent = text;
  bar.setAttribute('aria-valuetext', text);
  if (p.phase === 'queued' || !(p.total > 0)) {
    bar.removeAttribute('value');  // nothing to count yet: the bar just moves
    bar.removeAttribute('aria-valuenow');
    return;
  }
  const percent = Math.min(100, Math.floor((p.progress / p.total) * 100));
  bar.max = 100;
  bar.value = percent;
  bar.setAttribute('aria-valuenow', String(percent));
}

// The pictures and other files shown: those whose names hold the filter's
// text, the first `SHOWN` of each kind and as many more as asked for
// ("more"), drawn a few at a time.
let filesView = { p: null, done: false, timer: 0, sight: null };
// A picture's address costs the browser about a millisecond or more to make
// (a round trip to its main process): the first few are made at once, the
// others once they come near the screen.
const EAGER = 24;
function renderFiles(p) {
  const gallery = $('gallery');
  const others = $('others');
  clearTimeout(filesView.timer);
  if (filesView.sight) filesView.sight.disconnect();
  filesView = {
    p, done: false, timer: 0,
    sight: new IntersectionObserver((seen, observer) => {
      for (const e of seen) {
        if (!e.isIntersecting) continue;
        observer.unobserve(e.target);
        showPicture(p, /** @type {HTMLElement} */ (e.target));
      }
    }, { rootMargin: '200px' }),
  };
  renderZip(p);
  $('filter-part').hidden = !p.done || !!p.failure || p.files.length === 0;
  if (!p.done) {
    gallery.replaceChildren();
    others.replaceChildren();
    settle(p);
    return;
  }
  if (!p.view) p.view = { filter: '', pictures: SHOWN, others: SHOWN };
  input('filter').value = p.view.filter;
  const wanted = p.view.filter.toLowerCase();
  const pictures = [];
  const items = [];
  let morePictures = 0;
  let moreOthers = 0;
  for (const f of p.files) {
    if (wanted && !displayName(f.path).toLowerCase().includes(wanted)) continue;
    if (f.type && pictures.length >= p.view.pictures) morePictures++;
    else if (f.type) pictures.push(f);
    else if (items.length >= p.view.others) moreOthers++;
    else items.push(f);
  }
  gallery.replaceChildren();
  others.replaceChildren();
  more($('more-pictures'), morePictures, t('morePictures', morePictures));
  more($('more-others'), moreOthers, t('moreFiles', moreOthers));
  $('show-more').hidden = morePictures + moreOthers === 0;
  const view = filesView;
  let at = 0;
  const draw = () => {
    view.timer = 0;
    const until = performance.now() + SLICE_MS;
    const figures = [];
    const lines = [];
    // The first pictures go alone: what the first frame lays out and
    // paints is then no more than them, and they load the sooner.
    const firstSlice = at === 0;
    while (at < pictures.length + items.length && performance.now() < until) {
      if (firstSlice && figures.length >= EAGER) break;
      const f = at < pictures.length ? pictures[at] : items[at - pictures.length];
      at++;
      if (f.type) figures.push(figureOf(p, f, at - 1 < EAGER ? null : view.sight));
      else lines.push(lineOf(f));
    }
    gallery.append(...figures);
    others.append(...lines);
    if (at < pictures.length + items.length) {
      // The pictures loaded at once are what a person looks at first: the
      // rest is drawn once they are in (or a moment later at most), so that
      // their loading does not wait behind it.
      if (firstSlice && figures.length > 0) {
        const loaded = figures.map((figure) => loadedOf(figure.querySelector('img')));
        const later = new Promise((resolve) => { setTimeout(resolve, FIRST_PICTURES_MS); });
        Promise.race([Promise.all(loaded), later]).then(() => {
          if (filesView === view && !view.timer) view.timer = setTimeout(draw, 0);
        });
      } else {
        view.timer = setTimeout(draw, 0);
      }
    } else {
      view.done = true;
      settle(p);
    }
  };
  draw();
}
// How long the rest of a gallery waits at most for its first pictures.
const FIRST_PICTURES_MS = 100;
/** @param {HTMLImageElement | null} img */
function loadedOf(img) {
  return new Promise((resolve) => {
    if (!img || !img.getAttribute('src') || img.complete) {
      resolve(null);
      return;
    }
    img.addEventListener('load', resolve, { once: true });
    img.addEventListener('error', resolve, { once: true });
  });
}
function lineOf(f) {
  const li = document.createElement('li');
  li.textContent = `${f.path} — ${bytesText(f.size)}`;
  return li;
}
// `sight`: the observer that gives the picture its address once near the
// screen; none to give it at once.
function figureOf(p, f, sight) {
  const figure = document.createElement('figure');
  // The picture itself saves it alone, under its name in the folder.
  const link = document.createElement('a');
  link.download = f.path.split('/').pop();
  const img = document.createElement('img');
  // Thousands of pictures: the first few load at once, those out of sight
  // when scrolled to, and none holds up the page while it decodes.
  img.loading = sight ? 'lazy' : 'eager';
  img.decoding = 'async';
  img.width = 64;
  img.height = 64;
  img.alt = displayName(f.path);
  pictures.set(figure, f);
  const caption = document.createElement('figcaption');
  caption.textContent = displayName(f.path);
  link.append(img);
  figure.append(link, caption);
  if (sight) sight.observe(figure);
  else showPicture(p, figure);
  return figure;
}
// The file each figure shows, until the figure goes.
const pictures = new WeakMap();
/** @param {any} p @param {HTMLElement} figure */
function showPicture(p, figure) {
  const f = pictures.get(figure);
  if (!f || !p.files) return;  // (its package closed meanwhile)
  // A small picture's address holds it: made here, loaded here, where a
  // blob's address is a round trip to the browser's main process to make
  // and another to load. A larger one's is made when it is first shown.
  let url = f.url;
  if (!url && f.size <= INLINE_BYTES) {
    url = dataUrl(f.type, f.bytes);
  } else if (!url) {
    url = f.url = URL.createObjectURL(new Blob([f.bytes], { type: f.type }));
    p.urls.push(url);
  }
  figure.querySelector('a').href = url;
  figure.querySelector('img').src = url;
}
const INLINE_BYTES = 32 << 10;
/** @param {string} type @param {Uint8Array} bytes */
function dataUrl(type, bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 8192) binary += String.fromCharCode(...bytes.subarray(i, i + 8192));
  return `data:${type};base64,${btoa(binary)}`;
}

// Of a package of thousands of files, the first few hundred of each kind are
// shown, and how many more there are: all of them are in the zip.
const SHOWN = 300;
function more(element, n, text) {
  element.hidden = n === 0;
  element.textContent = n === 0 ? '' : text;
}

// A package's conversion has ended: its files, its outcome, shown if it is.
// Tens of thousands of files are taken a slice at a time, the page going on
// between slices.
function finish(p, m) {
  const shownFrom = performance.now();
  p.file = null;
  p.ending = true;
  for (const line of m.lines) p.lines.push(line);  // (a spread of many lines overflows the stack)
  const packed = Array.isArray(m.files) ? null : m.files;
  const paths = packed && packed.count > 0 ? packed.paths.split('\0') : [];
  const files = [];
  let i = 0;
  const take = () => {
    const until = performance.now() + SLICE_MS;
    for (; i < paths.length && (i % 256 !== 0 || performance.now() < until); i++) {
      const bytes = new Uint8Array(packed.buffer, packed.offsets[i], packed.lengths[i]);
      const type = pictureType(bytes);
      files.push({ path: paths[i], size: bytes.length, bytes, picture: !!type, type, url: null });
    }
    if (i < paths.length) {
      setTimeout(take, 0);
      return;
    }
    // The order, then the drawing, each in a task of its own.
    if (paths.length > 0) setTimeout(order, 0);
    else order();
  };
  const order = () => {
    p.folder = m.folder;
    p.files = files;
    p.done = true;
    p.failure = m.failure || null;
    p.detail = m.detail || '';
    p.report = m.report || null;
    // The files the name list renamed come first, in its order; the rest
    // follow in path order.
    if (p.report && p.report.renamed.length > 0) {
      const rank = new Map();
      p.report.renamed.forEach((to, n) => { if (!rank.has(to)) rank.set(to, n); });
      const last = rank.size;
      const rankOf = (f) => (rank.has(f.path) ? rank.get(f.path) : last);
      p.files.sort((a, b) => rankOf(a) - rankOf(b));  // (stable: path order among the rest)
    }
    if (p.files.length > 0) setTimeout(end, 0);
    else end();
  };
  const end = () => {
    renderMark(p);
    if (shown === p) show(p);
    const steps = { ...(m.steps || {}), show: Math.round(performance.now() - shownFrom) };
    document.dispatchEvent(new CustomEvent('dovurur-done', { detail: { name: p.name, steps } }));
  };
  take();
}

function onWorkerMessage(m) {
  const p = packages.get(m.id);
  if (!p) return;
  if ((p.done || p.ending) && (m.type === Kind.progress || m.type === Kind.log || m.type === Kind.done)) {
    // (a package let go: what was on its way for it is of no use)
  } else if (m.type === Kind.progress) {
    p.phase = m.phase;
    p.progress = m.done;
    p.total = m.total;
    if (shown === p) renderProgress(p);
  } else if (m.type === Kind.log) {
    for (const line of m.lines) p.lines.push(line);
    p.progress = m.done;
    p.total = m.total;
    p.records = m.records;
    if (shown === p) { renderLog(p); renderProgress(p); }
  } else if (m.type === Kind.warning) {
    p.warnings.push(m.text);
    if (shown === p) renderWarnings(p);
  } else if (m.type === Kind.done) {
    finish(p, m);
  } else if (m.type === Kind.zipProgress) {
    p.zipDone = m.done;
    p.zipTotal = m.total;
    if (shown === p) renderZip(p);
  } else if (m.type === Kind.zipped) {
    p.zipping = false;
    p.zipSaved = m.zip ? m.name : '';
    p.zipFailed = !m.zip;
    if (shown === p) renderZip(p);
  }
  if (m.type === Kind.zipped && m.zip) {
    const url = URL.createObjectURL(m.zip);
    const a = document.createElement('a');
    a.href = url;
    a.download = m.name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }
}
// The page's language: the user's choice, kept for the next visit, or the
// browser's (Chinese for zh*, English otherwise).
const LANGUAGE_KEY = 'dovurur-language';
function savedLanguage() {
  try {
    return localStorage.getItem(LANGUAGE_KEY);
  } catch (e) {
    return null;  // (storage refused, as opened from disk may be)
  }
}
function applyLanguage() {
  document.documentElement.lang = language() === 'zh' ? 'zh-CN' : 'en';
  document.documentElement.dataset.texts = language();
  for (const el of document.querySelectorAll('[data-text]')) el.textContent = t(/** @type {HTMLElement} */ (el).dataset.text);
  for (const el of document.querySelectorAll('[data-label]')) el.setAttribute('aria-label', t(/** @type {HTMLElement} */ (el).dataset.label));
  /** @type {HTMLSelectElement} */ ($('language')).value = language();
  for (const p of packages.values()) {
    p.item.querySelector('.close').setAttribute('aria-label', t('close', p.name));
    if (p.done) renderMark(p);
  }
  if (shown) show(shown, true);
}
setLanguage(languageFor(navigator.languages || [navigator.language], savedLanguage()));
applyLanguage();
$('language').addEventListener('change', (e) => {
  const chosen = /** @type {HTMLSelectElement} */ (e.target).value;
  if (!LANGUAGES.includes(/** @type {any} */ (chosen))) return;
  setLanguage(/** @type {any} */ (chosen));
  try {
    localStorage.setItem(LANGUAGE_KEY, chosen);
  } catch (e2) {
    // kept for this visit only
  }
  applyLanguage();
});

bridge.start();

function take(files) {
  let first = null;
  for (const file of files) {
    const p = addPackage(file);
    if (!first) first = p;
  }
  if (first) show(first);
}

$('file').addEventListener('change', () => {
  take(Array.from(input('file').files));
  input('file').value = '';
});
const drop = $('drop');
// From the keyboard, the drop zone opens the picker as a click on it does.
drop.addEventListener('keydown', (e) => {
  if (e.key !== 'Enter' && e.key !== ' ') return;
  e.preventDefault();
  $('file').click();
});
// Packages dropped anywhere on the page are taken: a drop the page refused
// would open the file in its place, and the results would be gone. While
// files are dragged over it, the page shows where they go.
const carriesFiles = (e) => !!e.dataTransfer && Array.from(e.dataTransfer.types).includes('Files');
let dragged = 0;  // enters not yet left: the page's children each send both
const dragging = (on) => {
  document.body.classList.toggle('dragging', on);
  drop.classList.toggle('over', on);
  $('drop-target').hidden = !on;
};
document.addEventListener('dragenter', (e) => {
  if (!carriesFiles(e)) return;
  e.preventDefault();
  dragged++;
  dragging(true);
});
document.addEventListener('dragover', (e) => {
  if (!carriesFiles(e)) return;
  e.preventDefault();
  e.dataTransfer.dropEffect = 'copy';
  dragging(true);
});
document.addEventListener('dragleave', () => {
  dragged = Math.max(0, dragged - 1);
  if (dragged === 0) dragging(false);
});
document.addEventListener('drop', (e) => {
  e.preventDefault();
  dragged = 0;
  dragging(false);
  if (e.dataTransfer) take(Array.from(e.dataTransfer.files));
});
$('cancel').addEventListener('click', () => { if (shown) cancelPackage(shown); });
$('filter').addEventListener('input', () => {
  const p = shown;
  if (!p || !p.done) return;
  p.view = { filter: input('filter').value, pictures: SHOWN, others: SHOWN };
  renderFiles(p);
});
$('show-more').addEventListener('click', () => {
  const p = shown;
  if (!p || !p.view) return;
  p.view.pictures += SHOWN;
  p.view.others += SHOWN;
  renderFiles(p);
});

// Installed, the app opens the packages the system hands it ("open with").
if ('launchQueue' in window) {
  /** @type {any} */ (window).launchQueue.setConsumer(async (params) => {
    const files = await Promise.all((params.files || []).map((handle) => handle.getFile()));
    if (files.length > 0) take(files);
  });
}

// Kept for use offline, where there is a site to keep it for (not the one-file page).
if ('serviceWorker' in navigator && !document.getElementById('dovurur-worker') && window.isSecureContext) {
  navigator.serviceWorker.register(new URL('sw.js', import.meta.url)).catch(() => {});
}

// "Save as zip": the worker makes it, and says how far it is.
function renderZip(p) {
  const button = /** @type {HTMLButtonElement} */ ($('zip'));
  const status = $('zip-status');
  button.disabled = !p.done || !!p.zipping;
  button.hidden = !!p.failure;
  if (p.zipping) {
    status.textContent = t('zipping', p.zipDone || 0, p.zipTotal);
  } else if (p.zipSaved) {
    status.textContent = t('zipSaved', p.zipSaved);
  } else if (p.zipFailed) {
    status.textContent = t('zipFailed');
  } else {
    status.textContent = '';
  }
}

$('zip').addEventListener('click', () => {
  const p = shown;
  if (!p || !p.done || p.failure || p.zipping) return;
  p.zipping = true;
  p.zipDone = 0;
  p.zipTotal = p.files.length;
  p.zipSaved = '';
  p.zipFailed = false;
  renderZip(p);
  // The worker names the zip and its folder after the conversion's folder.
  // The files go packed, as they came: one copy of their buffer, one string
  // of their paths (tens of thousands of objects held the page).
  const n = p.files.length;
  const offsets = new Float64Array(n);
  const lengths = new Float64Array(n);
  const pictures = new Uint8Array(n);
  const buffer = n > 0 ? p.files[0].bytes.buffer.slice(0) : new ArrayBuffer(0);
  p.files.forEach((f, i) => {
    offsets[i] = f.bytes.byteOffset;
    lengths[i] = f.bytes.length;
    pictures[i] = f.picture ? 1 : 0;
  });
  bridge.send({
    type: Kind.zip, id: p.id, folder: p.folder,
    files: { paths: p.files.map((f) => f.path).join('\0'), offsets, lengths, pictures, buffer, count: n },
  }, [buffer, offsets.buffer, lengths.buffer, pictures.buffer]);
});

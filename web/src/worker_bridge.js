// @ts-check
// The page's worker, apart from what the page draws: its start (from a blob,
// of this page's release only), its renewal when idle, the count of work it
// has not answered, the dispatch of its messages, and letting it go.
import { Kind } from './messages.js';

// A module's memory grows to its largest package and never shrinks: once a
// package has been closed and the worker has had nothing to do for a few
// seconds, it is replaced by a fresh one, and the memory of every package
// converted so far goes back. Until then the next package meets a worker
// already warm, as someone working through several packages does.
// The fresh one takes over only once it has said it is of this page's
// release; one of another release is let go and the warm one stays (with
// its memory) until the page is reloaded.
const RENEW_AFTER_MS = 3000;

/**
 * @typedef {{ failure: string, detail: string }} Stop
 * @typedef {{
 *   onMessage: (m: any) => void,
 *   onStop: (stop: Stop) => void,
 * }} BridgeHost
 */

export class WorkerBridge {
  /**
   * @param {string} version the page's release: a worker of another is let go
   * @param {BridgeHost} host
   */
  constructor(version, host) {
    this.version = version;
    this.host = host;
    /** @type {Worker | null} */
    this.worker = null;
    this.started = false;  // the worker said it is of this page's release
    this.busy = 0;  // conversions and zips the worker has been given and not answered
    /** @type {Stop | null} once no worker can convert for this page */
    this.stopped = null;
    this.renew = false;
    this.renewTimer = 0;
    this.renewable = true;
    /** @type {Worker | null} the fresh worker, until it says its release */
    this.candidate = null;
    this.workers = 0;
  }

  start() {
    this.worker = this.spawn();
    this.tookOver();
  }

  // The worker starts from a blob so that it lives under this page's
  // Content-Security-Policy (a worker fetched from a file would get its policy
  // from server headers, which a plain static server does not send). The
  // one-file page carries the worker and the module's bytes inside itself.
  /** @returns {Worker} */
  spawn() {
    const inline = document.getElementById('dovurur-worker');
    const source = inline ? inline.textContent : `import ${JSON.stringify(new URL('worker.js', import.meta.url).href)};`;
    // (The one-file page's worker is one classic script: see tools/one_file.js.)
    const w = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), { type: inline ? 'classic' : 'module' });
    let wasm = null;
    const bytes = document.getElementById('dovurur-wasm');
    if (bytes) wasm = Uint8Array.from(atob(bytes.textContent.trim()), (c) => c.charCodeAt(0));
    w.postMessage({ type: Kind.start, version: this.version, wasm }, wasm ? [wasm.buffer] : []);
    w.onmessage = (e) => this.fromWorker(w, e.data);
    w.addEventListener('error', (e) => {
      if (w === this.candidate) {
        this.candidate = null;  // the worker there is keeps its place
        w.terminate();
        return;
      }
      // A worker that cannot start (its script refused or broken) fails every
      // package waiting for it, rather than leaving them converting for ever.
      if (w === this.worker) this.stop('error', e.message || 'the worker\'s script could not load');
    });
    return w;
  }

  /** @param {string} failure @param {string} detail */
  stop(failure, detail) {
    this.stopped = { failure, detail };
    if (failure === 'error') console.error(`the worker stopped: ${detail}`);
    this.host.onStop(this.stopped);
  }

  // A worker of another release is let go before it is given anything it
  // would act on: it says its release first of all (an older worker that does
  // not, says something else first). For tests and scripts, <html>'s
  // data-refused-worker then holds its release.
  /** @param {Worker} w @param {any} m */
  refuse(w, m) {
    w.terminate();
    document.documentElement.dataset.refusedWorker = (m && m.type === Kind.started && String(m.version)) || 'unknown';
  }

  // Asks for a fresh worker once this one has been idle a while.
  renewWhenIdle() {
    this.renew = true;
    clearTimeout(this.renewTimer);
    if (this.busy > 0 || this.stopped || !this.renewable) return;
    this.renewTimer = window.setTimeout(() => {
      if (this.busy > 0 || this.stopped || this.candidate) return;  // a zip asked for meanwhile
      this.renew = false;
      this.candidate = this.spawn();
    }, RENEW_AFTER_MS);
  }

  /** @param {Worker} w @param {any} m */
  fromWorker(w, m) {
    if (w === this.candidate) {
      this.candidate = null;
      if (m.type !== Kind.started || m.version !== this.version) {
        this.refuse(w, m);
        this.renewable = false;
      } else if (this.busy > 0 || this.stopped) {
        // Work came meanwhile: the warm worker does it, and is replaced after.
        w.terminate();
        this.renew = true;
      } else {
        this.worker.terminate();
        this.worker = w;
        this.started = true;
        this.tookOver();
      }
    } else if (w !== this.worker) {
      // (one let go, whose last messages were on their way)
    } else if (this.started) {
      this.dispatch(m);
    } else if (m.type === Kind.started && m.version === this.version) {
      this.started = true;
    } else {
      this.refuse(w, m);
      this.stop('release', '');
    }
  }

  /** @param {any} m */
  dispatch(m) {
    if (m.type === Kind.ready) {
      // For tests and benchmarks: the page has nothing left to prepare.
      document.documentElement.dataset.ready = 'true';
      return;
    }
    if (m.type === Kind.zipped || m.type === Kind.done) this.busy--;
    this.host.onMessage(m);
    if (this.renew) this.renewWhenIdle();
  }

  // For tests and benchmarks: how many workers the page has had, and (above) when the one there is ready.
  tookOver() {
    this.renew = false;
    delete document.documentElement.dataset.ready;
    document.documentElement.dataset.workers = String(++this.workers);
  }

  /**
   * Work the worker answers once: a conversion or a zip.
   * @param {any} message
   * @param {Transferable[]} [transfer]
   */
  send(message, transfer = []) {
    this.busy++;
    clearTimeout(this.renewTimer);
    this.worker.postMessage(message, transfer);
  }

  /** A package no longer wanted, waiting or being read. @param {number} id */
  cancel(id) {
    this.worker.postMessage({ type: Kind.cancel, id });
  }

  /**
   * Lets the worker go, busy as it may be, for a fresh one, which is given
   * `again`: the work still wanted of the one let go.
   * @param {any[]} again
   */
  replace(again) {
    this.worker.terminate();
    if (this.candidate) this.candidate.terminate();
    this.candidate = null;
    clearTimeout(this.renewTimer);
    this.started = false;
    this.worker = this.spawn();
    this.tookOver();
    this.busy = 0;
    for (const m of again) this.send(m);
  }
}

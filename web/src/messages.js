// @ts-check
// The kinds of message between the page and its worker, one name each, so
// that neither side can send what the other does not know. A page and a
// worker of two releases tell so by start and started alone, which keep
// their names and fields from release to release.
export const Kind = Object.freeze({
  // page -> worker
  start: 'start',      // { version: the page's release, wasm: the module's bytes, or null to fetch them beside the worker }
  convert: 'convert',  // { id, file }
  zip: 'zip',          // { id, folder: the conversion's, files: { paths: joined by "\0", offsets, lengths, pictures: 1 for each picture, buffer, count } }
  cancel: 'cancel',    // { id }: the package is no longer wanted
  // worker -> page
  started: 'started',  // { version: the worker's release }: its first message; it goes on only for a page of that release
  ready: 'ready',      // {}: the module is loaded and warmed up
  progress: 'progress',  // { id, phase: 'read' (done: bytes read) or 'convert', done, total }
  log: 'log',          // { id, lines, done: bytes of text written out, total, records: records done }
  warning: 'warning',  // { id, text }
  done: 'done',        // { id, folder, files: [] or { paths: joined by "\0", offsets, lengths, buffer, count }, lines, steps, failure, detail, report: see Sink in worker.js }
  zipProgress: 'zipProgress',  // { id, done: files in the zip so far, total }
  zipped: 'zipped',    // { id, name: the zip's file name, zip: a Blob of its bytes, or null when it failed }
});

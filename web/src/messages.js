// The kinds of message between the page and its worker, one name each, so
// that neither side can send what the other does not know. A page and a
// worker of two releases tell so by start and started alone, which keep
// their names and fields from release to release.
export const Kind = Object.freeze({
  // page -> worker
  start: 'start',      // { version: the page's release, wasm: the module's bytes, or null to fetch them beside the worker }
  convert: 'convert',  // { id, file }
  zip: 'zip',          // { id, folder: the conversion's, files: [{ path, bytes, picture }] }
  // worker -> page
  started: 'started',  // { version: the worker's release }: its first message; it goes on only for a page of that release
  ready: 'ready',      // {}: the module is loaded and warmed up
  log: 'log',          // { id, lines, done, total }
  warning: 'warning',  // { id, text }
  done: 'done',        // { id, folder, files, lines, steps, failure, detail }
  zipped: 'zipped',    // { id, name: the zip's file name, zip: its bytes, or null when it failed }
});

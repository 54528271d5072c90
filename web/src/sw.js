// Keeps the page's own files for use offline. The release writes its version
// and file list in (tools/service_worker.js): a new release's worker fills a
// cache of its own and drops the old one when it takes over.
const VERSION = '@VERSION@';
const FILES = '@FILES@';
const CACHE = `dovurur-${VERSION}`;

self.addEventListener('install', (e) => {
  // Straight from the server, not from the browser's HTTP cache.
  e.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('dovurur-') && k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

// The page's files from the cache; anything else of this site from the network.
self.addEventListener('fetch', (e) => {
  const request = e.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  e.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(request, { ignoreSearch: true }))
    .then((hit) => hit || fetch(request)));
});

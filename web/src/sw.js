// Keeps the page's own files for use offline. The build writes its release
// and file list in (tools/versioned.js). A new release's worker fills a cache
// of its own, then waits until no page of the old release is open: until
// then the old one serves each such page (and the workers it starts) from
// the old release's cache, never a mix of two. It drops the old cache when
// it takes over.
const VERSION = '@VERSION@';
const FILES = '@FILES@';
const CACHE = `dovurur-${VERSION}`;

self.addEventListener('install', (e) => {
  // Straight from the server, not from the browser's HTTP cache.
  e.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' })))));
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

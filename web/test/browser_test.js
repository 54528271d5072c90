'use strict';
// The page in headless Chromium, against the native dovurur-cli on the same
// packages: the log, the gallery, the zip's entries and bytes as four zip
// tools read them, a hostile package, files that are no packages, the app's
// installability and an offline reload, axe-core's WCAG rules, the keyboard,
// a phone's width, the one-file page and the site's page opened from disk,
// and every request the page makes.
//   node browser_test.js --dist D --one-file HTML --cli CLI --chromium C --sample S --out OUT
const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const { serve } = require('./serve');
const { dropParts, launch, speaking } = require('./chromium');
// The page's own words are checked as a Chinese browser shows them.
const CHINESE = 'zh-CN,zh';

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const k of ['dist', 'one-file', 'cli', 'chromium', 'sample', 'out']) {
  if (!args[k]) throw new Error(`missing --${k}`);
}
if (!fs.existsSync(args.cli)) {
  console.error(`no dovurur-cli at ${args.cli}: build the native preset first (cmake --preset native && cmake --build --preset native)`);
  process.exit(1);
}
fs.rmSync(args.out, { recursive: true, force: true });
fs.mkdirSync(args.out, { recursive: true });
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'dovurur-web-test-'));

let failures = 0;
async function check(name, fn) {
  try {
    await fn();
    console.log(`ok   ${name}`);
  } catch (e) {
    failures++;
    console.log(`FAIL ${name}\n     ${String(e.stack || e).split('\n').slice(0, 12).join('\n     ')}`);
  }
}

// The CLI converts a copy of the package in a folder of its own, as the
// window would: into the package's name without its extension. A Chinese
// locale gives it the window's texts.
function cliRun(packagePath) {
  const dir = fs.mkdtempSync(path.join(work, 'cli-'));
  const name = path.basename(packagePath);
  fs.copyFileSync(packagePath, path.join(dir, name));
  const env = { ...process.env, LC_ALL: 'zh_CN.UTF-8' };
  let stdout, stderr = '';
  try {
    stdout = execFileSync(args.cli, [name], { cwd: dir, env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (e) {
    stdout = e.stdout;  // exit status 1 for refused names: the log is what counts
    stderr = e.stderr;
  }
  const folder = path.join(dir, name.replace(/\.[^.]*$/, ''));
  return { dir, stdout, stderr, folder, files: readTree(folder) };
}

function readTree(root) {
  const out = new Map();
  const walk = (dir, prefix) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      if (e.isDirectory()) walk(path.join(dir, e.name), `${prefix}${e.name}/`);
      else out.set(`${prefix}${e.name}`, fs.readFileSync(path.join(dir, e.name)));
    }
  };
  if (fs.existsSync(root)) walk(root, '');
  return out;
}

// The zip as Python's zipfile sees it: a reader independent of the one that
// wrote it, down to each entry's system and permissions.
function readZip(zipPath) {
  const script = `
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps([{"name": i.filename, "utf8": bool(i.flag_bits & 0x800), "system": i.create_system,
                       "mode": i.external_attr >> 16, "data": base64.b64encode(z.read(i)).decode()}
                      for i in z.infolist()]))`;
  return JSON.parse(execFileSync('python3', ['-c', script, zipPath], { encoding: 'utf8', maxBuffer: 1 << 30 }));
}

// The zip extracted by the tools people use on it, each into a folder of its
// own, in a UTF-8 locale: Debian's unzip, bsdtar, 7z and Python's zipfile.
const UTF8 = { ...process.env, LC_ALL: 'C.UTF-8', LANG: 'C.UTF-8' };
const EXTRACTORS = {
  unzip: (zip, dir) => ['unzip', ['-q', zip, '-d', dir]],
  bsdtar: (zip, dir) => ['bsdtar', ['-xf', zip, '-C', dir]],
  '7z': (zip, dir) => ['7z', ['x', '-y', '-bd', `-o${dir}`, zip]],
  zipfile: (zip, dir) => ['python3', ['-c', 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])', zip, dir]],
};
function extractZip(zipPath) {
  const trees = {};
  for (const [tool, command] of Object.entries(EXTRACTORS)) {
    const dir = fs.mkdtempSync(path.join(work, `${tool}-`));
    const [program, argv] = command(zipPath, dir);
    execFileSync(program, argv, { env: UTF8, stdio: ['ignore', 'ignore', 'pipe'], maxBuffer: 1 << 30 });
    trees[tool] = { dir, files: readTree(dir) };
  }
  // unzip's own listing, as a user reads it.
  trees.unzip.listing = execFileSync('unzip', ['-Z1', zipPath], { env: UTF8, encoding: 'utf8' }).split('\n').filter((l) => l);
  return trees;
}

// axe-core's WCAG 2 A and AA rules on the page as it stands; its violations.
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
async function axeViolations(page) {
  // (Evaluated through the DevTools protocol: the page's policy allows no script of ours.)
  if (!(await page.evaluate(() => typeof window.axe !== 'undefined'))) await page.evaluate(axeSource);
  const result = await page.evaluate(() => window.axe.run(document, {
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
  }));
  return result.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`);
}

// The CLI's log lines end in LF on Linux.
const cliLines = (stdout) => stdout.split('\n').slice(0, -1);

const isGif = (bytes) => bytes.subarray(0, 4).toString('latin1') === 'GIF8';

function b64(s) { return Buffer.from(s).toString('base64'); }
function record(name, data) { return Buffer.concat([Buffer.from('<file filename="'), Buffer.from(name), Buffer.from(`">${b64(data)}</file>\r\n`)]); }

// Names that try to leave the folder, and a name list that tries the same.
function hostilePackage(file, gif) {
  const list = '<?xml version="1.0" encoding="utf-8"?>\r\n<faces>\r\n' +
    '  <face Name="../../逃出" FileName="ok.gif" />\r\n' +
    '  <face Name="好" FileName="good.gif" />\r\n' +
    '  <face Name="x" FileName="../../etc/passwd" />\r\n</faces>\r\n';
  fs.writeFileSync(file, Buffer.concat([
    Buffer.from('<?xml version="1.0" encoding="gb2312"?>\r\n<package>\r\n'),
    record('list.xml', list),
    record('../escape.txt', 'up one'),
    record('/etc/absolute.txt', 'absolute'),
    record('sub/../../up.txt', 'up through a folder'),
    record('..', 'dots'),
    record('C:\\windows\\drive.txt', 'drive'),
    record('ok.gif', gif),
    record('good.gif', gif),
    // A picture too large to hold in its own address: the page makes a blob's.
    record('large.gif', Buffer.concat([gif, noise(40 << 10, 7)])),
    record('notes/read me.txt', 'kept'),
    // A name written twice: the second record replaces the first, whole.
    record('twice.txt', 'the first record of this name, the longer one'),
    record('twice.txt', 'second'),
    Buffer.from('</package>\r\n'),
  ]));
}

// Bytes no shift or repeat of which matches itself.
function noise(n, seed) {
  const out = Buffer.alloc(n);
  let x = seed >>> 0;
  for (let i = 0; i < n; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    out[i] = x >>> 23;
  }
  return out;
}

function largePackage(lineSize = (14 << 20) + 1, seed = 1) {
  const list = '<?xml version="1.0" encoding="utf-8"?>\r\n<faces>\r\n' +
    '  <face Name="一行.bin" FileName="line.dat" />\r\n  <face Name="多行.bin" FileName="wrapped.dat" />\r\n</faces>\r\n';
  const wrapped = noise(3 << 20, 2).toString('base64').replace(/.{76}/g, '$&\r\n');
  return Buffer.concat([
    Buffer.from('<?xml version="1.0" encoding="gb2312"?>\r\n<package>\r\n'),
    record('small-1.txt', 'before'),
    record('line.dat', noise(lineSize, seed)),
    record('small-2.txt', 'between'),
    Buffer.from(`<file filename="wrapped.dat">${wrapped}</file>\r\n`),
    record('list.xml', list),
    Buffer.from('</package>\r\n'),
  ]);
}

// The memory of a browser's tabs, pages and workers: what its renderer
// processes (the DevTools protocol names them) hold of their own, after
// every heap there has been collected and the processes told that memory
// is short (as the system tells them), so that what they freed but kept at
// hand goes back.
async function tabMemory(browser, page) {
  const cdp = await page.target().createCDPSession();
  await cdp.send('HeapProfiler.collectGarbage');
  for (const w of page.workers()) await w.client.send('HeapProfiler.collectGarbage').catch(() => {});
  await cdp.send('Memory.simulatePressureNotification', { level: 'critical' });
  await cdp.detach();
  await new Promise((r) => setTimeout(r, 500));  // memory freed by the collection goes back to the system
  const session = await browser.target().createCDPSession();
  const { processInfo } = await session.send('SystemInfo.getProcessInfo');
  await session.detach();
  let bytes = 0;
  for (const p of processInfo.filter((i) => i.type === 'renderer')) {
    const status = fs.readFileSync(`/proc/${p.id}/status`, 'utf8');
    bytes += Number(/RssAnon:\s+(\d+) kB/.exec(status)[1]) * 1024;
  }
  return bytes;
}

// A tab of its own in a browser of its own: after ten packages of 24 MiB
// are converted and closed, page and worker give back what they held.
async function memoryGivenBack(url) {
  const file = path.join(work, 'large-24MiB.ffl');
  const data = Buffer.alloc(18 << 20);
  for (let i = 0; i < data.length; i += 4) data.writeUInt32LE((i * 2654435761) >>> 0, i);
  fs.writeFileSync(file, Buffer.concat([Buffer.from('<package>\r\n'), record('big.bin', data), Buffer.from('</package>\r\n')]));
  const { browser, close } = await launch(args.chromium);
  try {
    const page = await speaking(await browser.newPage(), CHINESE);
    await page.goto(url, { waitUntil: 'load' });
    const ready = () => page.waitForFunction(() => document.documentElement.dataset.ready === 'true', { timeout: 60000 });
    await ready();
    const before = await tabMemory(browser, page);
    for (let i = 0; i < 10; i++) {
      await (await page.$('#file')).uploadFile(file);
      await page.waitForFunction((n) => document.querySelectorAll('#packages li').length === n &&
        document.getElementById('result').dataset.state === 'done', { timeout: 60000 }, i + 1);
    }
    const held = await tabMemory(browser, page);
    const workers = await page.evaluate(() => Number(document.documentElement.dataset.workers));
    while (await page.$('#packages button.close')) await page.click('#packages button.close');
    // The worker is replaced once it has been idle a few seconds.
    await page.waitForFunction((n) => Number(document.documentElement.dataset.workers) > n, { timeout: 60000 }, workers);
    await ready();
    // A worker that ended, and what it held, go some time after it was told
    // to: the least of a few readings over some seconds. What is still
    // held then is held for good.
    let after = Infinity;
    for (let i = 0; i < 10 && !(after - before < 30 << 20); i++) after = Math.min(after, await tabMemory(browser, page));
    const mib = (n) => (n / 1048576).toFixed(1);
    console.log(`     tab memory: ${mib(before)} MiB at the start, ${mib(held)} MiB with ten packages open, ${mib(after)} MiB after closing them`);
    assert.ok(held - before > 100 << 20, 'ten open packages should hold their files');
    assert.ok(after - before < 30 << 20, `${mib(after - before)} MiB more than at the start`);
    // The files themselves live in the page's array buffers: none is left.
    const cdp = await page.target().createCDPSession();
    await cdp.send('HeapProfiler.collectGarbage');
    const { backingStorageSize } = await cdp.send('Runtime.getHeapUsage');
    await cdp.detach();
    assert.ok(backingStorageSize < 1 << 20, `the page still holds ${mib(backingStorageSize)} MiB of array buffers`);
  } finally {
    await close();
  }
}

// A copy of the page's files with some of them changed (or, for a change
// to null, left out), for a server of its own.
function changedSite(changes) {
  const dir = fs.mkdtempSync(path.join(work, 'site-'));
  fs.cpSync(path.resolve(args.dist), dir, { recursive: true });
  for (const [name, change] of Object.entries(changes)) {
    const file = path.join(dir, name);
    const before = fs.readFileSync(file, 'utf8');
    const after = change(before);
    assert.notStrictEqual(after, before, `${name}: nothing changed`);
    if (after === null) fs.rmSync(file);
    else fs.writeFileSync(file, after);
  }
  return dir;
}

// Drops on the page a package made there from parts, each [text, times],
// where a number for the text stands for that one of the long `pieces`:
// they go to the page once, and a part repeated costs it nothing more.
// Waits for the package's conversion to end.
async function dropMade(page, name, pieces, parts) {
  const before = await page.evaluate(() => document.querySelectorAll('#packages li').length);
  await dropParts(page, '#drop', name, pieces, parts);
  await page.waitForFunction((n) => document.querySelectorAll('#packages li').length > n &&
    document.getElementById('result').dataset.state !== 'converting', { timeout: 120000 }, before);
}

// The shown package's warnings, and its failure as the page words it.
const outcome = (page) => page.evaluate(() => ({
  state: document.getElementById('result').dataset.state,
  warnings: [...document.querySelectorAll('#warnings li')].map((e) => e.textContent.trim()),
  failure: document.getElementById('failure').hidden ? '' : document.getElementById('failure').textContent,
}));

// Packages too large for the module's memory, whatever their size, are
// refused as too large: the module's end of memory (2 GiB, said in one
// place of its script) is moved to 128 MiB, so that packages of tens of MiB,
// made in the page, meet it where they need the memory, at each step.
async function tooLargeAtEveryStep() {
  const sample = cliRun(args.sample);
  const limit = 128 << 20;
  const root = changedSite({
    'dovurur.js': (t) => t.replace(/(function _emscripten_get_heap_max\(\)\{return )2147483648\}/, `$1${limit}}`),
  });
  const server = await serve(root);
  const { browser, close } = await launch(args.chromium);
  try {
    const page = await speaking(await browser.newPage(), CHINESE);
    await page.goto(server.url, { waitUntil: 'load' });
    const MiB = 1 << 20;
    const pieces = ['QUJD'.repeat(MiB / 4), 'QUJD'.repeat(1 << 14)];  // 1 MiB and 64 KiB of text, 3/4 of that in bytes
    // One record of `size` bytes of text (a multiple of 4).
    const one = (size) => [['<package>\r\n<file filename="big.bin">', 1], [0, Math.floor(size / MiB)],
      ['QUJD'.repeat((size % MiB) / 4), 1], ['</file>\r\n</package>\r\n', 1]];
    const many = (count) => {
      const parts = [['<package>\r\n', 1]];
      for (let i = 0; i < count; i++) parts.push([`<file filename="r${i}.bin">`, 1], [1, 1], ['</file>\r\n', 1]);
      parts.push(['</package>\r\n', 1]);
      return parts;
    };
    const tooLarge = async (name, parts) => {
      await dropMade(page, name, pieces, parts);
      const seen = await outcome(page);
      assert.strictEqual(seen.state, 'failed', name);
      assert.match(seen.failure, /这个文件太大/, `${name}: ${seen.failure}`);
      return { ...seen, log: await page.$eval('#log', (e) => e.textContent) };
    };
    const cases = [
      // the package itself has no room
      ['whole.ffl', one(160 * MiB)],
      // the package has room, its one record decoded beside it has none
      ['record.ffl', one(90 * MiB)],
      ['record-near.ffl', one(120 * MiB)],
      // the package has room, its many files have none
      ['files.ffl', many(1600)],
    ];
    for (const [name, parts] of cases) {
      const { warnings } = await tooLarge(name, parts);
      assert.strictEqual(warnings[0], '分配内存失败。', `${name}: ${warnings}`);
    }
    // Close to the most the module can hold, the run finds no room even for
    // its small decode buffer. The sizes there are found by bisection between
    // a package held (its files cannot be) and one not, each too large.
    let held = 80 * MiB;
    let notHeld = 160 * MiB;
    while (notHeld - held > 64 << 10) {
      const size = Math.floor((held + notHeld) / 2 / 4096) * 4096;
      const { log } = await tooLarge(`near-${size}.ffl`, one(size));
      // (A package not held leaves the log of a run with no package: no count of files.)
      if (log.includes('文件总数') || !log.includes('xml : ')) held = size;
      else notHeld = size;
    }
    assert.ok(held > 80 * MiB, 'no package near the most the module holds was held');
    // The module that ran out is replaced: the next package converts as the CLI converts it.
    const { log, ...seen } = await convertSample(page, sample);
    assert.deepStrictEqual(log, cliLines(sample.stdout));
    assert.deepStrictEqual(seen, { state: 'done', warnings: [], failure: '' });
  } finally {
    await close();
    await server.close();
  }
}

// The release the build wrote into one of the page's scripts.
function releaseIn(text) {
  const found = /const VERSION = ("[^"]*");/.exec(text);
  assert.ok(found, 'no release in the script');
  return JSON.parse(found[1]);
}
// One of those scripts as another release has it.
function anotherRelease(text) {
  const release = releaseIn(text);
  return text.replace(JSON.stringify(release), JSON.stringify(`${release}-next`));
}
// The worker's script of another release; if it took part in a conversion
// for the page, the log would end with a line of its own.
const workerOfAnotherRelease = (text) => 'self.postMessage = ((post) => (m, t) => post(m && m.type === \'done\' ? ' +
  '{ ...m, lines: [...m.lines, \'a worker of another release\'] } : m, t))(self.postMessage.bind(self));\n' + anotherRelease(text);

// Converts the sample in the page; the page's log and outcome.
async function convertSample(page, sample) {
  const before = await page.$$eval('#packages li', (l) => l.length);
  await (await page.$('#file')).uploadFile(path.join(sample.dir, path.basename(args.sample)));
  await page.waitForFunction((n) => document.querySelectorAll('#packages li').length > n &&
    document.getElementById('result').dataset.state !== 'converting', { timeout: 60000 }, before);
  return { log: (await page.$eval('#log', (e) => e.textContent)).split('\n'), ...(await outcome(page)) };
}

// Closes every package, and waits until the idle worker's renewal has
// ended: a new worker took over, or the page refused it.
async function closeAllAndRenew(page) {
  const workers = await page.evaluate(() => Number(document.documentElement.dataset.workers));
  while (await page.$('#packages button.close')) await page.click('#packages button.close');
  await page.waitForFunction((n) => Number(document.documentElement.dataset.workers) > n ||
    document.documentElement.dataset.refusedWorker !== undefined, { timeout: 60000 }, workers);
  return page.evaluate((n) => ({
    renewed: Number(document.documentElement.dataset.workers) > n,
    refused: document.documentElement.dataset.refusedWorker || null,
  }), workers);
}

// A page never runs a worker of another release than its own: not the
// first one, not the one that replaces an idle worker, not after a release
// made while it is open under its service worker.
async function onlyItsOwnRelease() {
  const sample = cliRun(args.sample);
  const { browser, close } = await launch(args.chromium);
  const site = async (changes, fn) => {
    const root = changedSite(changes);
    const server = await serve(root);
    const page = await speaking(await browser.newPage(), CHINESE);
    try {
      await fn(page, server, root);
    } finally {
      await page.close();
      await server.close();
    }
  };
  const release = releaseIn(fs.readFileSync(path.join(args.dist, 'page.js'), 'utf8'));
  try {
    // (With no service worker, the site's files are what the server has now.)
    const noServiceWorker = { 'sw.js': () => null };
    await check('a site whose worker.js is of another release: the page runs none of it and says to reload', () => site(
      { ...noServiceWorker, 'worker.js': workerOfAnotherRelease },
      async (page, server) => {
        await page.goto(server.url, { waitUntil: 'load' });
        const { log, state, failure } = await convertSample(page, sample);
        assert.deepStrictEqual(log, ['']);
        assert.strictEqual(state, 'failed');
        assert.match(failure, /请重新加载本页/);
        assert.strictEqual(await page.evaluate(() => document.documentElement.dataset.refusedWorker), `${release}-next`);
      }));
    await check('a worker.js of another release on the site when the idle worker is renewed: the page keeps its own', () => site(
      noServiceWorker,
      async (page, server, root) => {
        await page.goto(server.url, { waitUntil: 'load' });
        assert.deepStrictEqual((await convertSample(page, sample)).log, cliLines(sample.stdout));
        const worker = path.join(root, 'worker.js');
        fs.writeFileSync(worker, workerOfAnotherRelease(fs.readFileSync(worker, 'utf8')));
        assert.deepStrictEqual(await closeAllAndRenew(page), { renewed: false, refused: `${release}-next` });
        assert.ok(server.requests.filter((r) => r === 'GET /worker.js').length >= 2, 'the renewal asked for no worker.js');
        const again = await convertSample(page, sample);
        assert.deepStrictEqual(again.log, cliLines(sample.stdout));
        assert.strictEqual(again.state, 'done');
      }));
    await check('a release while the page is open under its service worker: its renewed worker is still of its release', () => site(
      {},
      async (page, server, root) => {
        await page.goto(server.url, { waitUntil: 'load' });
        await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 10000 });
        assert.deepStrictEqual((await convertSample(page, sample)).log, cliLines(sample.stdout));
        // The next release: every script that carries the release changes.
        for (const [name, change] of [['page.js', anotherRelease], ['worker.js', workerOfAnotherRelease], ['sw.js', anotherRelease]]) {
          const file = path.join(root, name);
          fs.writeFileSync(file, change(fs.readFileSync(file, 'utf8')));
        }
        const installed = await page.evaluate(async () => {
          const registration = await navigator.serviceWorker.getRegistration();
          await registration.update();
          const next = registration.installing || registration.waiting;
          if (!next) return 'no new service worker';
          while (next.state === 'installing') await new Promise((r) => next.addEventListener('statechange', r, { once: true }));
          return next.state;
        });
        assert.notStrictEqual(installed, 'no new service worker');
        assert.notStrictEqual(installed, 'redundant');
        assert.deepStrictEqual(await closeAllAndRenew(page), { renewed: true, refused: null });
        await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', { timeout: 60000 });
        const again = await convertSample(page, sample);
        assert.deepStrictEqual(again.log, cliLines(sample.stdout));
        assert.strictEqual(again.state, 'done');
      }));
  } finally {
    await close();
  }
}

async function main() {
  const server = await serve(path.resolve(args.dist));
  const netLog = path.join(args.out, 'netlog.json');
  const { browser, close } = await launch(args.chromium, netLog);
  const origin = server.url.replace(/\/$/, '');
  const pageRequests = [];
  const problems = [];
  const downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads);
  try {
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
    let page = await speaking(await browser.newPage(), CHINESE);
    await page.setViewport({ width: 1000, height: 900 });
    page.on('request', (r) => pageRequests.push(r.url()));
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('workercreated', (w) => { pageRequests.push(w.url()); });
    await page.goto(server.url, { waitUntil: 'load' });

    // Feeds one package and waits for its conversion to end.
    const feed = async (file) => {
      const input = await page.$('#file');
      const before = await page.evaluate(() => document.querySelectorAll('#packages li').length);
      await input.uploadFile(file);
      await page.waitForFunction((n) => document.querySelectorAll('#packages li').length > n &&
        document.getElementById('result').dataset.state !== 'converting', { timeout: 60000 }, before);
      // Pictures decode before their sizes are checked (those out of sight load only when scrolled to).
      await page.evaluate(() => Promise.race([
        Promise.all(Array.from(document.querySelectorAll('#gallery img'), (i) => i.decode().catch(() => {}))),
        new Promise((r) => setTimeout(r, 5000))]));
    };
    const saveZip = async (name) => {
      const target = path.join(downloads, name);
      fs.rmSync(target, { force: true });
      await page.click('#zip');
      for (let i = 0; i < 200 && !fs.existsSync(target); i++) await new Promise((r) => setTimeout(r, 100));
      assert.ok(fs.existsSync(target), `no ${name} was saved`);
      return { entries: readZip(target), extracted: extractZip(target) };
    };
    // How the shown package's failure shows: the section's state, its tab
    // marked, the zip offered or not, the page's own words beside the warning.
    const failureShown = () => page.evaluate(() => {
      const tab = document.querySelector('#packages button[aria-current="true"]');
      const failure = document.getElementById('failure');
      return {
        state: document.getElementById('result').dataset.state,
        tab: tab.classList.contains('failed') && tab.textContent.includes('失败'),
        zip: !document.getElementById('zip').hidden,
        text: !failure.hidden && failure.textContent.length > 0,
      };
    });
    const logLines = async () => (await page.$eval('#log', (e) => e.textContent)).split('\n');
    // The zip holds the CLI's folder under one folder of the CLI's name:
    // every entry made on Unix, files 0644 and folders 0755, non-ASCII names
    // flagged UTF-8, and every tool extracts the same tree, names and bytes.
    const zipMatchesFolder = ({ entries, extracted }, files, top) => {
      const folders = new Set([`${top}/`]);
      for (const name of files.keys()) {
        const parts = name.split('/');
        for (let i = 1; i < parts.length; i++) folders.add(`${top}/${parts.slice(0, i).join('/')}/`);
      }
      const expected = [...folders, ...[...files.keys()].map((n) => `${top}/${n}`)].sort();
      assert.deepStrictEqual(entries.map((e) => e.name).sort(), expected);
      for (const e of entries) {
        assert.ok(!e.name.startsWith('/') && !e.name.split('/').includes('..'), `unsafe entry ${e.name}`);
        assert.strictEqual(e.system, 3, `${e.name} is not marked as made on Unix`);
        assert.strictEqual(e.mode, e.name.endsWith('/') ? 0o40755 : 0o100644, `mode of ${e.name}: ${e.mode.toString(8)}`);
        if (!e.name.endsWith('/')) assert.ok(Buffer.from(e.data, 'base64').equals(files.get(e.name.slice(top.length + 1))), `bytes of ${e.name}`);
        if (/[^\x00-\x7f]/.test(e.name)) assert.ok(e.utf8, `${e.name} lacks the UTF-8 flag`);
      }
      assert.deepStrictEqual(extracted.unzip.listing.sort(), expected, 'unzip -Z1');
      for (const [tool, { dir, files: tree }] of Object.entries(extracted)) {
        assert.deepStrictEqual(fs.readdirSync(dir), [top], `${tool}: the top folder`);
        assert.deepStrictEqual([...tree.keys()].sort(), [...files.keys()].map((n) => `${top}/${n}`).sort(), `${tool}: names`);
        for (const [name, bytes] of files) assert.ok(tree.get(`${top}/${name}`).equals(bytes), `${tool}: bytes of ${name}`);
      }
    };

    // Installable: a manifest Chromium takes, an icon it can show, a service
    // worker running; and the .ffl files the installed app opens.
    await check('installable: no installability errors, the manifest parsed whole, its service worker active', async () => {
      assert.ok(await page.evaluate(() => Promise.race([navigator.serviceWorker.ready.then(() => true),
        new Promise((r) => setTimeout(() => r(false), 10000))])), 'no service worker');
      const cdp = await page.createCDPSession();
      const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
      assert.deepStrictEqual(installabilityErrors, []);
      const manifest = await cdp.send('Page.getAppManifest');
      assert.deepStrictEqual(manifest.errors, []);
      const data = JSON.parse(manifest.data);
      assert.strictEqual(data.short_name, 'Dovurur');
      assert.deepStrictEqual(data.file_handlers.flatMap((h) => Object.values(h.accept).flat()), ['.ffl']);
      for (const icon of data.icons) {
        const bytes = fs.readFileSync(path.join(args.dist, icon.src));
        const [w, h] = [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
        assert.strictEqual(`${w}x${h}`, icon.sizes, icon.src);
      }
      await cdp.detach();
    });

    await check('accessible before a conversion: no WCAG 2 A/AA violations (axe-core)', async () => {
      assert.deepStrictEqual(await axeViolations(page), []);
    });

    // From the keyboard: the first Tab reaches the drop zone; Enter and Space open the picker.
    const sample = cliRun(args.sample);
    await check('keyboard: the drop zone takes the focus, Space and Enter open the picker', async () => {
      await page.keyboard.press('Tab');
      assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'drop');
      // The picker is waited for (its interception on) before the key goes down.
      const press = async (key) => {
        const chooser = page.waitForFileChooser({ timeout: 10000 });
        await new Promise((r) => setTimeout(r, 200));
        await page.keyboard.press(key);
        return chooser;
      };
      const spaced = await press('Space');
      assert.ok(spaced.isMultiple());
      await spaced.cancel();
      const chooser = await press('Enter');
      await chooser.accept([path.join(sample.dir, path.basename(args.sample))]);
      await page.waitForFunction(() => document.getElementById('result').dataset.state === 'done', { timeout: 60000 });
      await page.evaluate(() => Promise.all(Array.from(document.querySelectorAll('#gallery img'), (i) => i.decode().catch(() => {}))));
      assert.strictEqual(await page.$$eval('#packages li', (l) => l.length), 1);
    });
    if (await page.$$eval('#packages li', (l) => l.length) === 0) await feed(path.join(sample.dir, path.basename(args.sample)));
    await check('sample: the log is the CLI\'s log, line for line', async () => {
      assert.deepStrictEqual(await logLines(), cliLines(sample.stdout));
      assert.strictEqual((await logLines())[0], 'sample/');
    });
    await check('sample: no warnings', async () => {
      assert.strictEqual(await page.$eval('#warnings', (e) => e.children.length), 0);
    });
    await check('sample: five pictures, 32×32, captioned with their display names', async () => {
      const figures = await page.$$eval('#gallery figure', (fs) => fs.map((f) => {
        const img = f.querySelector('img');
        return { w: img.naturalWidth, h: img.naturalHeight, caption: f.querySelector('figcaption').textContent };
      }));
      const expected = [...sample.files].filter(([, b]) => isGif(b)).map(([n]) => n.replace(/\.gif$/, ''));
      assert.strictEqual(expected.length, 5);
      assert.deepStrictEqual(figures.map((f) => f.caption).sort(), expected.sort());
      for (const f of figures) assert.deepStrictEqual([f.w, f.h], [32, 32], f.caption);
    });
    await check('sample: other files are listed with their sizes', async () => {
      const others = await page.$$eval('#others li', (ls) => ls.map((l) => l.textContent));
      const expected = [...sample.files].filter(([, b]) => !isGif(b));
      assert.strictEqual(others.length, expected.length);
      for (const [name, bytes] of expected) {
        assert.ok(others.some((o) => o.startsWith(`${name} — ${bytes.length.toLocaleString('en-US')} `)), name);
      }
    });
    await page.screenshot({ path: path.join(args.out, 'page.png'), fullPage: true });
    await check('accessible after a conversion: no WCAG 2 A/AA violations (axe-core)', async () => {
      assert.deepStrictEqual(await axeViolations(page), []);
    });
    await check('each picture\'s alt is its display name', async () => {
      const pairs = await page.$$eval('#gallery figure', (fs) => fs.map((f) => [f.querySelector('img').alt, f.querySelector('figcaption').textContent]));
      const expected = [...sample.files].filter(([, b]) => isGif(b)).map(([n]) => n.replace(/\.gif$/, '')).sort();
      assert.deepStrictEqual(pairs.map(([alt]) => alt).sort(), expected);
      for (const [alt, caption] of pairs) assert.strictEqual(alt, caption);
    });
    await check('a picture saves alone under its name in the folder', async () => {
      const name = [...sample.files.keys()].filter((n) => isGif(sample.files.get(n))).sort().pop();
      const target = path.join(downloads, name);
      fs.rmSync(target, { force: true });
      await page.evaluate((alt) => [...document.querySelectorAll('#gallery img')].find((i) => i.alt === alt).click(), name.replace(/\.gif$/, ''));
      for (let i = 0; i < 100 && !fs.existsSync(target); i++) await new Promise((r) => setTimeout(r, 100));
      assert.ok(fs.existsSync(target), `no ${name} was saved: ${fs.readdirSync(downloads)}`);
      assert.ok(fs.readFileSync(target).equals(sample.files.get(name)));
    });
    await check('a phone\'s width (390 px): no sideways scrolling, the pictures before the log', async () => {
      await page.setViewport({ width: 390, height: 844 });  // (as a phone's: isMobile would reload the page)
      try {
        const layout = await page.evaluate(() => ({
          wide: document.documentElement.scrollWidth,
          pictures: document.getElementById('gallery').getBoundingClientRect().top,
          log: document.getElementById('log').getBoundingClientRect().top,
        }));
        assert.ok(layout.wide <= 390, `the page is ${layout.wide} px wide`);
        assert.ok(layout.pictures < layout.log, JSON.stringify(layout));
        assert.deepStrictEqual(await axeViolations(page), []);
        await page.screenshot({ path: path.join(args.out, 'page-390.png'), fullPage: true });
      } finally {
        await page.setViewport({ width: 1000, height: 900 });
      }
    });
    await check('sample: the zip holds the CLI\'s folder, byte for byte, UTF-8 names flagged', async () => {
      zipMatchesFolder(await saveZip('sample.zip'), sample.files, 'sample');
    });

    // A package of a Chinese name: the zip's name and its top folder are the CLI's folder's.
    const chineseFile = path.join(work, '表情包.ffl');
    fs.copyFileSync(args.sample, chineseFile);
    const chinese = cliRun(chineseFile);
    await feed(path.join(chinese.dir, '表情包.ffl'));
    await check('a package of a Chinese name: its zip holds its folder under that name', async () => {
      assert.deepStrictEqual(fs.readdirSync(chinese.dir).sort(), ['表情包', '表情包.ffl']);
      zipMatchesFolder(await saveZip('表情包.zip'), chinese.files, '表情包');
    });

    const hostileFile = path.join(work, 'hostile.ffl');
    hostilePackage(hostileFile, sample.files.get([...sample.files.keys()].find((n) => isGif(sample.files.get(n)))));
    const hostile = cliRun(hostileFile);
    await feed(path.join(hostile.dir, 'hostile.ffl'));
    await check('hostile: the log is the CLI\'s, refusals included', async () => {
      const lines = await logLines();
      assert.deepStrictEqual(lines, cliLines(hostile.stdout));
      assert.ok(lines.filter((l) => l.startsWith('跳过不安全的文件名：')).length >= 5, lines.join('\n'));
    });
    await check('hostile: the CLI wrote nothing outside its folder', async () => {
      assert.deepStrictEqual(fs.readdirSync(hostile.dir).sort(), ['hostile', 'hostile.ffl']);
    });
    await check('hostile: the zip holds the safe files and nothing else', async () => {
      const zip = await saveZip('hostile.zip');
      zipMatchesFolder(zip, hostile.files, 'hostile');
      const entries = zip.entries.map((e) => ({ ...e, name: e.name.slice('hostile/'.length) }));
      assert.ok(entries.some((e) => e.name === '好.gif') && entries.some((e) => e.name === 'notes/read me.txt'),
        entries.map((e) => e.name).join(', '));
      const twice = entries.filter((e) => e.name === 'twice.txt');
      assert.strictEqual(twice.length, 1, entries.map((e) => e.name).join(', '));
      assert.strictEqual(Buffer.from(twice[0].data, 'base64').toString(), 'second');
    });

    // The zip's folder is named after the package's file, whatever that is:
    // a name that would leave the folder it is unpacked into, or that only
    // dots make, gives a plain one instead.
    // (Into a folder of its own: the browser may name the file as it likes.)
    const saveNextZip = async () => {
      const into = fs.mkdtempSync(path.join(work, 'zip-'));
      await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: into, eventsEnabled: true });
      try {
        await page.click('#zip');
        let saved = null;
        for (let i = 0; i < 200 && !saved; i++) {
          saved = fs.readdirSync(into).find((n) => !n.endsWith('.crdownload'));
          if (!saved) await new Promise((r) => setTimeout(r, 100));
        }
        assert.ok(saved, 'no zip was saved');
        return readZip(path.join(into, saved));
      } finally {
        await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
      }
    };
    const sampleBytes = fs.readFileSync(args.sample).toString('base64');
    for (const [name, top] of [['..\\..\\slip.ffl', 'dovurur'], ['..\\slip.ffl', 'dovurur'], ['C:slip.ffl', 'dovurur'],
      ['c:\\slip.ffl', 'dovurur'], ['\\\\host\\share.ffl', 'dovurur'], ['CON.ffl', 'dovurur'], ['com1.ffl', 'dovurur'],
      ['slip .ffl', 'dovurur'], ['slip..ffl', 'dovurur'], ['.ffl', '.ffl_files'], ['..ffl', null], ['...ffl', null]]) {
      await check(`a package named ${name}: its zip's entries lie under ${top || 'a plain folder'}/`, async () => {
        const before = await page.evaluate(() => document.querySelectorAll('#packages li').length);
        await page.evaluate((n, b64) => {
          const dt = new DataTransfer();
          dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], n));
          document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
        }, name, sampleBytes);
        await page.waitForFunction((n) => document.querySelectorAll('#packages li').length > n &&
          document.getElementById('result').dataset.state === 'done', { timeout: 60000 }, before);
        // A name of dots has no extension to cut (the folder is the name
        // with "_files"); a folder named by dots alone is no name.
        const folder = (await logLines())[0].replace(/\/$/, '');
        const expected = top || (/^\.*$/.test(folder) ? 'dovurur' : folder);
        assert.ok(!['', '.', '..'].includes(expected));
        const names = (await saveNextZip()).map((e) => e.name);
        assert.deepStrictEqual(names.filter((n) => !n.startsWith(`${expected}/`)), [], `entries: ${names.join(', ')}`);
        assert.deepStrictEqual(names.map((n) => n.slice(expected.length + 1)).sort(),
          ['', ...[...sample.files.keys()]].sort(), `entries: ${names.join(', ')}`);
        await page.click('#packages button[aria-current="true"] + button.close');
      });
    }

    // A package large enough to be read as a stream, its large record decoded
    // while the rest still arrives: one on a single line, one wrapped (where
    // decoding ahead stops at the first line end), small records and a name
    // list around them.
    const largeFile = path.join(work, 'large.ffl');
    fs.writeFileSync(largeFile, largePackage());
    const large = cliRun(largeFile);
    await feed(path.join(large.dir, 'large.ffl'));
    await check('a large package: the log is the CLI\'s, the zip its folder, byte for byte', async () => {
      assert.deepStrictEqual(await logLines(), cliLines(large.stdout));
      assert.deepStrictEqual([...large.files.keys()].sort(), ['list.xml', 'small-1.txt', 'small-2.txt', '一行.bin.gif', '多行.bin.gif']);
      zipMatchesFolder(await saveZip('large.zip'), large.files, 'large');
    });
    // The next one's record, a little smaller, goes into the buffer the
    // worker made ready after the first.
    const nextFile = path.join(work, 'next.ffl');
    fs.writeFileSync(nextFile, largePackage((13 << 20) + 2, 3));
    const next = cliRun(nextFile);
    await feed(path.join(next.dir, 'next.ffl'));
    await check('a second large package: the log is the CLI\'s, the zip its folder, byte for byte', async () => {
      assert.deepStrictEqual(await logLines(), cliLines(next.stdout));
      zipMatchesFolder(await saveZip('next.zip'), next.files, 'next');
    });

    // The record decoded ahead, then another of the same name: the file is
    // written anew, in memory that may be where the first one's lay.
    const againFile = path.join(work, 'again.ffl');
    fs.writeFileSync(againFile, Buffer.concat([
      Buffer.from('<package>\r\n'),
      record('same.dat', noise(6 << 20, 5)),
      record('same.dat', noise((6 << 20) + 7, 6)),
      Buffer.from('</package>\r\n'),
    ]));
    const again = cliRun(againFile);
    await feed(path.join(again.dir, 'again.ffl'));
    await check('a large record written again under its name: the zip holds the second, byte for byte', async () => {
      assert.deepStrictEqual(await logLines(), cliLines(again.stdout));
      zipMatchesFolder(await saveZip('again.zip'), again.files, 'again');
    });

    // A package larger than the module can ever hold (a sparse file: nothing
    // is written to disk, and nothing is read): refused as the window refuses
    // a package that does not fit in memory, with no folder and no other error.
    const hugeFile = path.join(work, 'huge.ffl');
    fs.closeSync(fs.openSync(hugeFile, 'w'));
    fs.truncateSync(hugeFile, 5 * 2 ** 30);
    await feed(hugeFile);
    await check('a package too large for the page: the memory warning, an empty folder\'s log', async () => {
      assert.deepStrictEqual(await logLines(), ['huge/', 'xml : huge/list.xml', '转换结束。', '目标文件夹：huge/']);
      assert.deepStrictEqual(await page.$$eval('#warnings li', (l) => l.map((e) => e.textContent.trim())),
        ['分配内存失败。', '打开list.xml文件失败。']);
      assert.strictEqual(await page.$eval('#gallery', (e) => e.children.length), 0);
      assert.deepStrictEqual(await failureShown(), { state: 'failed', tab: true, zip: false, text: true });
      assert.match(await page.$eval('#failure', (e) => e.textContent), /太大/);
    });
    fs.rmSync(hugeFile);

    // Files that are no packages: the window's warning, and beside it what
    // happened; the tab marked, no zip offered. The log is still the CLI's.
    const png = fs.readFileSync(path.join(__dirname, '..', '..', 'docs', 'web-page.png'));
    const notPackages = [
      ['empty.ffl', Buffer.alloc(0)],
      ['no-records.ffl', Buffer.from('<?xml version="1.0" encoding="gb2312"?>\r\n<package>\r\n</package>\r\n')],
      ['picture.ffl', png],
    ];
    for (const [name, bytes] of notPackages) {
      const file = path.join(work, name);
      fs.writeFileSync(file, bytes);
      const cli = cliRun(file);
      await feed(path.join(cli.dir, name));
      await check(`not a package (${name}): marked failed, says so, no zip`, async () => {
        // The window's log of an empty folder; the CLI says no package, once, and makes none.
        const folder = `${name.replace(/\.[^.]*$/, '')}/`;
        assert.deepStrictEqual(await logLines(),
          [folder, '文件总数：0.', `xml : ${folder}list.xml`, '转换结束。', `目标文件夹：${folder}`]);
        assert.deepStrictEqual([cli.stdout, cli.stderr, cli.files.size],
          ['', `dovurur-cli: ${name}: 不是ffl文件 (没有找到记录)\n`, 0]);
        assert.deepStrictEqual(await page.$$eval('#warnings li', (l) => l.map((e) => e.textContent.trim())), ['打开list.xml文件失败。']);
        assert.deepStrictEqual(await failureShown(), { state: 'failed', tab: true, zip: false, text: true });
        assert.match(await page.$eval('#failure', (e) => e.textContent), /没有可转换的记录/);
      });
    }
    await check('the file input offers .ffl files first', async () => {
      assert.strictEqual(await page.$eval('#file', (e) => e.accept), '.ffl');
    });
    // A file changed on disk after it was chosen: the browser refuses to read it.
    await check('a file the browser cannot read: the window\'s warning, what happened, marked failed, no zip', async () => {
      const file = path.join(work, 'changed.ffl');
      fs.copyFileSync(args.sample, file);
      await page.evaluate(() => {
        const input = document.createElement('input');
        input.type = 'file';
        input.id = 'held';
        input.hidden = true;
        document.body.append(input);
      });
      await (await page.$('#held')).uploadFile(file);
      await new Promise((r) => setTimeout(r, 1100));
      fs.appendFileSync(file, 'more');
      const before = await page.evaluate(() => document.querySelectorAll('#packages li').length);
      await page.evaluate(() => {
        const held = document.getElementById('held');
        const dt = new DataTransfer();
        dt.items.add(held.files[0]);
        held.remove();
        document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      });
      await page.waitForFunction((n) => document.querySelectorAll('#packages li').length > n &&
        document.getElementById('result').dataset.state !== 'converting', { timeout: 60000 }, before);
      assert.deepStrictEqual(await page.$$eval('#warnings li', (l) => l.map((e) => e.textContent.trim())), ['读取文件失败。']);
      assert.deepStrictEqual(await failureShown(), { state: 'failed', tab: true, zip: false, text: true });
      assert.match(await page.$eval('#failure', (e) => e.textContent), /读不了/);
    });

    await check('dropping two packages at once converts each, shown one at a time', async () => {
      const drop = [[path.basename(args.sample), fs.readFileSync(args.sample)], ['hostile.ffl', fs.readFileSync(hostileFile)]];
      const before = await page.evaluate(() => document.querySelectorAll('#packages li').length);
      await page.evaluate((files) => {
        const dt = new DataTransfer();
        for (const [name, b64] of files) {
          dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name));
        }
        document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      }, drop.map(([n, b]) => [n, b.toString('base64')]));
      await page.waitForFunction((n) => document.querySelectorAll('#packages li').length === n + 2 &&
        document.getElementById('result').dataset.state === 'done', { timeout: 60000 }, before);
      assert.deepStrictEqual(await logLines(), cliLines(sample.stdout));  // the first is shown
      await page.click(`#packages li:nth-child(${before + 2}) button`);
      await page.waitForFunction(() => document.getElementById('result').dataset.state === 'done', { timeout: 60000 });
      assert.deepStrictEqual(await logLines(), cliLines(hostile.stdout));
      const pictures = [...hostile.files].filter(([, b]) => isGif(b)).map(([n]) => n.replace(/\.gif$/, '')).sort();
      assert.deepStrictEqual((await page.$$eval('#gallery figcaption', (c) => c.map((e) => e.textContent))).sort(), pictures);
    });
    await check('closing a tab gives back its pictures and shows the next tab', async () => {
      const before = await page.$$eval('#packages li', (l) => l.length);
      const shownName = await page.$eval('#packages button[aria-current="true"]', (b) => b.textContent);
      const srcs = await page.$$eval('#gallery img', (l) => l.map((i) => i.src));
      assert.ok(srcs.some((u) => u.startsWith('data:image/gif;base64,')), 'no small picture holds its bytes in its address');
      const src = srcs.find((u) => u.startsWith('blob:'));
      assert.ok(src, 'the large picture has no blob address');
      const loads = (url) => page.evaluate((u) => new Promise((r) => {
        const img = new Image();
        img.onload = () => r(true);
        img.onerror = () => r(false);
        img.src = u;
      }), url);
      assert.ok(await loads(src), 'the picture did not load before');
      await page.click('#packages button[aria-current="true"] + button.close');
      assert.strictEqual(await page.$$eval('#packages li', (l) => l.length), before - 1);
      const known = problems.length;
      assert.ok(!(await loads(src)), 'the closed package\'s picture still loads');
      // The browser reports that refused load in the console: it is the one expected here.
      await new Promise((r) => setTimeout(r, 300));
      for (let i = problems.length - 1; i >= known; i--) if (/ERR_FILE_NOT_FOUND/.test(problems[i])) problems.splice(i, 1);
      const now = await page.$eval('#packages button[aria-current="true"]', (b) => b.textContent);
      assert.notStrictEqual(now, shownName);
      assert.deepStrictEqual(await axeViolations(page), []);
    });

    // Thousands of files: the first few hundred of each kind listed, a count
    // of the rest, the zip button in sight, and everything in the zip.
    const manyFile = path.join(work, 'many.ffl');
    const gif = sample.files.get([...sample.files.keys()].find((n) => isGif(sample.files.get(n))));
    const manyRecords = [record('list.xml', '<?xml version="1.0" encoding="utf-8"?>\r\n<faces>\r\n</faces>\r\n')];
    for (let i = 0; i < 10000; i++) manyRecords.push(record(`p${i}.gif`, gif), record(`t${i}.txt`, `text ${i}`));
    fs.writeFileSync(manyFile, Buffer.concat([Buffer.from('<package>\r\n'), ...manyRecords, Buffer.from('</package>\r\n')]));
    const many = cliRun(manyFile);
    await feed(path.join(many.dir, 'many.ffl'));
    await check('20,001 files: 300 of each kind listed, a count of the rest, the zip in sight and whole', async () => {
      assert.strictEqual(many.files.size, 20001);
      assert.strictEqual(await page.$$eval('#gallery figure', (f) => f.length), 300);
      assert.strictEqual(await page.$$eval('#others li', (l) => l.length), 300);
      assert.match(await page.$eval('#more-pictures', (e) => (e.hidden ? '' : e.textContent)), /另有 9,700 张图片/);
      assert.match(await page.$eval('#more-others', (e) => (e.hidden ? '' : e.textContent)), /另有 9,701 个文件/);
      const zipTop = await page.$eval('#zip', (b) => b.getBoundingClientRect().bottom);
      assert.ok(zipTop <= 900, `the zip button lies at ${zipTop} px`);
      const target = path.join(downloads, 'many.zip');
      fs.rmSync(target, { force: true });
      await page.click('#zip');
      for (let i = 0; i < 300 && !fs.existsSync(target); i++) await new Promise((r) => setTimeout(r, 100));
      const count = execFileSync('python3', ['-c', 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))', target], { encoding: 'utf8' });
      assert.strictEqual(Number(count), 20001 + 1);
    });

    // With the network cut, the page comes back from its service worker and converts.
    await check('offline: a reload still loads the page, and it converts the sample', async () => {
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 10000 });
      const served = server.requests.length;
      await page.setOfflineMode(true);
      try {
        await page.reload({ waitUntil: 'load' });
        assert.strictEqual(await page.evaluate(() => document.querySelectorAll('#packages li').length), 0);
        await feed(path.join(sample.dir, path.basename(args.sample)));
        assert.deepStrictEqual(await logLines(), cliLines(sample.stdout));
        assert.strictEqual(await page.$$eval('#gallery img', (i) => i.filter((e) => e.naturalWidth === 32).length), 5);
        assert.deepStrictEqual(server.requests.slice(served), [], 'the server was asked');
      } finally {
        await page.setOfflineMode(false);
      }
    });
    await check('the page asked only for its own files', async () => {
      fs.writeFileSync(path.join(args.out, 'requests.txt'), `${pageRequests.join('\n')}\n\nserver:\n${server.requests.join('\n')}\n`);
      const own = new Set(['/', '/index.html', '/page.js', '/style.css', '/worker.js', '/messages.js', '/dovurur.js', '/dovurur.wasm', '/fflate.js', '/favicon.ico',
        '/sw.js', '/manifest.webmanifest', '/icon-192.png', '/icon-512.png', '/texts.js', '/catalog.js', '/worker_bridge.js']);
      for (const u of pageRequests) {
        if (u.startsWith(`blob:${origin}/`) || u.startsWith('data:image/')) continue;  // the pictures, made in the page
        assert.ok(u.startsWith(`${origin}/`) && own.has(new URL(u).pathname), `request for ${u}`);
      }
      for (const r of server.requests) assert.ok(own.has(r.split(' ')[1]), `server saw ${r}`);
      assert.ok(server.requests.some((r) => r.endsWith('/dovurur.wasm')), 'the module was never loaded');
    });
    await check('no errors in the page', async () => assert.deepStrictEqual(problems, []));
    // From disk: the one file converts; the site's page says it cannot.
    const site = page;
    try {
      page = await speaking(await browser.newPage(), CHINESE);
      const requests = [];
      const errors = [];
      page.on('request', (r) => requests.push(r.url()));
      page.on('console', (m) => { if (m.type() === 'error') errors.push(`console: ${m.text()}`); });
      page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
      const oneFile = pathToFileURL(path.resolve(args['one-file'])).href;
      await page.goto(oneFile, { waitUntil: 'load' });
      await feed(path.join(sample.dir, path.basename(args.sample)));
      await check('one file, opened from disk: the sample converts as the CLI converts it, pictures and zip', async () => {
        assert.deepStrictEqual(await logLines(), cliLines(sample.stdout));
        assert.strictEqual(await page.$$eval('#gallery img', (i) => i.filter((e) => e.naturalWidth === 32).length), 5);
        zipMatchesFolder(await saveZip('sample.zip'), sample.files, 'sample');
      });
      await check('one file: nothing asked for but itself, no errors, no other page notice', async () => {
        for (const u of requests) assert.ok(u === oneFile || u.startsWith('blob:') || u.startsWith('data:'), `request for ${u}`);
        assert.deepStrictEqual(errors, []);
        assert.ok(await page.$eval('#from-file', (e) => e.hidden));
        assert.strictEqual(await page.$$eval('script[src], link[href]:not([rel="icon"])', (l) => l.length), 0);
      });
      await page.close();
      page = await speaking(await browser.newPage(), CHINESE);
      await page.goto(pathToFileURL(path.join(path.resolve(args.dist), 'index.html')).href, { waitUntil: 'load' });
      await check('the site\'s page opened from disk: says it cannot work there, offers no picker', async () => {
        assert.ok(await page.$eval('#from-file', (e) => !e.hidden && e.textContent.includes('dovurur.html')));
        assert.ok(await page.$eval('#file', (e) => e.disabled));
      });
      await page.close();
    } finally {
      page = site;
    }

  } finally {
    await close();
  }
  try {
    await check('the browser\'s network log: the page and its worker fetched their own files only', async () => {
      // Requests made for the page (by it or its worker) name it as their
      // initiator or their isolation key; the rest are the browser's own.
      const host = new URL(origin).hostname;
      const urls = new Set(JSON.parse(fs.readFileSync(netLog, 'utf8')).events
        .map((e) => e.params || {})
        .filter((p) => p.url && (p.initiator === origin || String(p.network_isolation_key || '').includes(`//${host}`)))
        .map((p) => p.url));
      fs.appendFileSync(path.join(args.out, 'requests.txt'), `\nnetwork log:\n${[...urls].join('\n')}\n`);
      assert.ok(urls.has(`${origin}/dovurur.wasm`), 'the network log lacks the module');
      for (const u of urls) assert.ok(u.startsWith(`${origin}/`) || u.startsWith(`blob:${origin}/`) || u.startsWith('data:image/'), `request for ${u}`);
    });
    await check('ten packages of 24 MiB converted and closed: no file held, the tab\'s memory back within 30 MiB', () => memoryGivenBack(server.url));
    await check('packages too large for the module\'s memory at any step: refused as too large, and the next one converts', tooLargeAtEveryStep);
    await onlyItsOwnRelease();
  } finally {
    await server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(failures === 0 ? 'all browser checks passed' : `${failures} browser check(s) failed`);
  process.exitCode = failures === 0 ? 0 : 1;
}

main().catch((e) => { console.error(e); process.exitCode = 1; });

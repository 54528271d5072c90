'use strict';
// The page as a person meets it, in headless Chromium: packages dropped
// anywhere on it, the progress of a large one and its cancel, the zip's
// progress, and what a run that went wrong says (the tab's mark, the alert).
//   node user_test.js --dist D --cli CLI --chromium C --sample S
const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serve } = require('./serve');
const { dropParts, launch, speaking } = require('./chromium');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const k of ['dist', 'cli', 'chromium', 'sample']) {
  if (!args[k]) throw new Error(`missing --${k}`);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'dovurur-user-test-'));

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

// The CLI's log of a copy of the package, converted in a folder of its own,
// in the page's language (the test's browser reads English; 'zh': the window's
// texts). A failure line there
// ends with the system's reason, which the window's log does not show.
function cliLog(name, bytes, language = 'en') {
  const dir = fs.mkdtempSync(path.join(work, 'cli-'));
  fs.writeFileSync(path.join(dir, name), bytes);
  const env = { ...process.env, LC_ALL: language === 'zh' ? 'zh_CN.UTF-8' : 'en_US.UTF-8' };
  let stdout;
  try {
    stdout = execFileSync(path.resolve(args.cli), [name], { cwd: dir, env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (e) {
    stdout = e.stdout;  // a damaged record or a failed rename exits with 1: the log is what counts
  }
  const failure = /^(重命名失败：|写入文件失败：|Failed to rename: |Failed to write the file: )/;
  return stdout.split('\n').slice(0, -1)
    .map((line) => (failure.test(line) ? line.replace(/ \([^()]*\)$/, '') : line));
}

const b64 = (data) => Buffer.from(data).toString('base64');
const record = (name, data) => `<file filename="${name}">${b64(data)}</file>\r\n`;
const list = (pairs) => '<?xml version="1.0" encoding="utf-8"?>\r\n<faces>\r\n' +
  pairs.map(([display, file]) => `  <face Name="${display}" FileName="${file}" />\r\n`).join('') + '</faces>\r\n';
const GIF = Buffer.from('R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7', 'base64');

// Fires a drag of `files` ([name, bytes]) at the element `selector` finds:
// its dragenter and dragover, then (with `drop`) its drop. What the page
// showed while the files were over it.
async function dragOnto(page, selector, files, drop = true) {
  return page.evaluate((sel, list, dropIt) => {
    const dt = new DataTransfer();
    for (const [name, b] of list) dt.items.add(new File([Uint8Array.from(atob(b), (c) => c.charCodeAt(0))], name));
    const target = document.querySelector(sel);
    const fire = (type) => target.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
    const taken = [fire('dragenter'), fire('dragover')];
    const overlay = document.getElementById('drop-target');
    const shown = !overlay.hidden && overlay.getBoundingClientRect().width >= window.innerWidth - 1;
    if (dropIt) taken.push(fire('drop'));
    // (dispatchEvent is false for an event whose default the page prevented: one it took.)
    return { shown, refused: taken.filter((t) => t).length, hiddenAfter: overlay.hidden };
  }, selector, files.map(([n, b]) => [n, Buffer.from(b).toString('base64')]), drop);
}

const packageCount = (page) => page.evaluate(() => document.querySelectorAll('#packages li').length);
async function waitEnded(page, before) {
  await page.waitForFunction((n) => document.querySelectorAll('#packages li').length > n &&
    document.getElementById('result').dataset.state !== 'converting', { timeout: 120000 }, before);
}
// Waits until the shown package is drawn with `figures` pictures; if it is
// not, says what is drawn.
async function drawn(page, figures) {
  try {
    await page.waitForFunction((n) => document.getElementById('result').dataset.state === 'done' &&
      document.querySelectorAll('#gallery figure').length === n, { timeout: 20000 }, figures);
  } catch (e) {
    const seen = await page.evaluate(() => ({
      state: document.getElementById('result').dataset.state,
      figures: document.querySelectorAll('#gallery figure').length,
      moreAsked: /** @type {any} */ (window).moreAsked,
      focus: document.activeElement && document.activeElement.id,
    }));
    throw new Error(`${figures} pictures not drawn: ${JSON.stringify(seen)} (${e.message})`);
  }
}
const logLines = async (page) => (await page.$eval('#log', (e) => e.textContent)).split('\n');

// The shown tab's mark and the alert beside the run.
const troubleShown = (page) => page.evaluate(() => {
  const li = document.querySelector('#packages button[aria-current="true"]').parentElement;
  const mark = li.querySelector('.mark');
  const problems = document.getElementById('problems');
  return {
    state: document.getElementById('result').dataset.state,
    mark: mark && !mark.hidden ? mark.textContent : '',
    markInClose: !!li.querySelector('button.close .mark'),
    alert: problems.hidden ? '' : problems.textContent,
    role: problems.getAttribute('role'),
  };
});

// Drops a package made in the page from parts: [text, times] each, a number
// for the text standing for one of the long `pieces`.
async function dropMade(page, name, pieces, parts) {
  await dropParts(page, 'header', name, pieces, parts);
}

// Clicks Cancel as soon as the shown package's progress says `phase`
// ('read': some bytes read; 'convert': records being written), from the
// page's own reaction to the worker's message: nothing of it can end first.
const cancelWhen = (page, phase) => page.evaluate((want) => {
  const figure = document.getElementById('progress-figure');
  const bar = document.getElementById('progress');
  const seen = [];
  return new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      seen.push({ figure: figure.textContent, now: bar.getAttribute('aria-valuenow') });
      const reading = /Read [1-9][0-9,]* \//.test(figure.textContent);
      const converting = /records written/.test(figure.textContent);
      if ((want === 'read' && reading) || (want === 'convert' && converting)) {
        observer.disconnect();
        document.getElementById('cancel').click();
        resolve(seen);
      }
    });
    observer.observe(figure, { childList: true, characterData: true, subtree: true });
  });
}, phase);

// The site as its release zip holds it (scripts/make_site_zip.py), and
// every file the site refers to: its page's links and scripts, the
// manifest's icons, the service worker's list, the scripts' imports, the
// one-file page its notice names when it is opened from disk.
function siteZipHoldsAll() {
  const zip = path.join(work, 'site.zip');
  execFileSync('python3', [path.join(__dirname, '..', '..', 'scripts', 'make_site_zip.py'), zip, 'site', path.resolve(args.dist)]);
  const names = new Set(JSON.parse(execFileSync('python3', ['-c',
    'import json, sys, zipfile; print(json.dumps(zipfile.ZipFile(sys.argv[1]).namelist()))', zip], { encoding: 'utf8' }))
    .map((n) => n.replace(/^site\//, '')));
  const read = (name) => fs.readFileSync(path.join(args.dist, name), 'utf8');
  const html = read('index.html');
  const wanted = new Set();
  for (const [, ref] of html.matchAll(/(?:href|src)="([^"]+)"/g)) wanted.add(ref);
  for (const [, ref] of html.matchAll(/([\w-]+\.html)/g)) wanted.add(ref);
  for (const icon of JSON.parse(read('manifest.webmanifest')).icons) wanted.add(icon.src);
  for (const [, list] of read('sw.js').matchAll(/const FILES = (\[[^\]]*\]);/g)) for (const f of JSON.parse(list)) wanted.add(f);
  // The scripts' imports, and theirs (texts.js imports the catalog).
  const scripts = ['page.js', 'worker.js'];
  for (const script of scripts) {
    for (const [, ref] of read(script).matchAll(/from '\.\/([^']+)'/g)) {
      wanted.add(ref);
      if (!scripts.includes(ref) && names.has(ref)) scripts.push(ref);
    }
  }
  assert.ok(wanted.has('dovurur.html') && wanted.has('dovurur.wasm'), [...wanted].join(' '));
  const missing = [...wanted].filter((f) => f !== './' && !names.has(f.replace(/^\.\//, '')));
  assert.deepStrictEqual(missing, []);
}

async function main() {
  await check('the site\'s zip holds every file the site refers to, the one-file page included', siteZipHoldsAll);
  await check('the tab\'s icon holds the 16 and 32 pixel pictures of full colour, and nothing else the page would load', () => {
    const ico = fs.readFileSync(path.join(args.dist, 'favicon.ico'));
    const pictures = [];
    for (let i = 0; i < ico.readUInt16LE(4); i++) pictures.push(`${ico[6 + 16 * i]}px/${ico.readUInt16LE(6 + 16 * i + 6)}bit`);
    assert.deepStrictEqual(pictures.sort(), ['16px/32bit', '32px/32bit']);
  });
  const server = await serve(path.resolve(args.dist));
  const { browser, close } = await launch(args.chromium);
  const problems = [];
  const sampleBytes = fs.readFileSync(args.sample);
  const sampleName = path.basename(args.sample);
  const sampleLog = cliLog(sampleName, sampleBytes);
  const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
  try {
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 900 });
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
    await page.goto(server.url, { waitUntil: 'load' });
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', { timeout: 60000 });

    // Dropped anywhere: on the header, the log, the results; each is taken.
    await check('a package dragged over the header: the whole page shows where it goes; dropped, it converts', async () => {
      const before = await packageCount(page);
      const seen = await dragOnto(page, 'header', [[sampleName, sampleBytes]]);
      assert.deepStrictEqual(seen, { shown: true, refused: 0, hiddenAfter: true });
      await waitEnded(page, before);
      assert.deepStrictEqual(await logLines(page), sampleLog);
    });
    for (const where of ['#log', '#gallery', '#packages', 'h1']) {
      await check(`a package dropped on ${where} is taken`, async () => {
        const before = await packageCount(page);
        const seen = await dragOnto(page, where, [[sampleName, sampleBytes]]);
        assert.strictEqual(seen.refused, 0);
        await waitEnded(page, before);
        assert.deepStrictEqual(await logLines(page), sampleLog);
      });
    }
    await check('a drag that leaves the page takes the drop target away', async () => {
      const seen = await page.evaluate(() => {
        const dt = new DataTransfer();
        dt.items.add(new File(['x'], 'x.ffl'));
        const fire = (el, type) => el.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
        const header = document.querySelector('header');
        const log = document.getElementById('log');
        const overlay = document.getElementById('drop-target');
        fire(header, 'dragenter');
        fire(log, 'dragenter');  // into a child first, then out of the parent
        fire(header, 'dragleave');
        const stillShown = !overlay.hidden;
        fire(log, 'dragleave');
        return { stillShown, after: overlay.hidden };
      });
      assert.deepStrictEqual(seen, { stillShown: true, after: true });
    });

    // A large package: the bar and its figure, and the cancel, while it is
    // read and while it is converted; the next package converts as before.
    const MiB = 1 << 20;
    const pieces = ['QUJD'.repeat(MiB / 4), `${'<file filename="r.bin">QUJD</file>\r\n'.repeat(1 << 14)}`];
    await check('a large package: progress with its figure and aria-valuenow, and Cancel while it is read', async () => {
      const before = await packageCount(page);
      const cancelled = cancelWhen(page, 'read');
      await dropMade(page, 'large-read.ffl', pieces, [['<package>\r\n<file filename="big.bin">', 1], [0, 400], ['</file>\r\n</package>\r\n', 1]]);
      const seen = await cancelled;
      const last = seen[seen.length - 1];
      assert.match(last.figure, /Read [0-9,]+ \/ 419,430,\d+ /);
      assert.ok(Number(last.now) >= 0 && Number(last.now) < 100, `aria-valuenow ${last.now}`);
      await waitEnded(page, before);
      assert.deepStrictEqual(await troubleShown(page), { state: 'cancelled', mark: 'cancelled', markInClose: false, alert: '', role: 'alert' });
      assert.ok(await page.$eval('#progress-part', (e) => e.hidden));
      assert.match(await page.$eval('#failure', (e) => e.textContent), /Cancelled/);
      const now = await packageCount(page);
      await dragOnto(page, 'header', [[sampleName, sampleBytes]]);
      await waitEnded(page, now);
      assert.deepStrictEqual(await logLines(page), sampleLog);
    });
    await check('Cancel while a package of many records is converted: a fresh worker takes the next package', async () => {
      const workers = await page.evaluate(() => Number(document.documentElement.dataset.workers));
      const before = await packageCount(page);
      const cancelled = cancelWhen(page, 'convert');
      await dropMade(page, 'large-convert.ffl', pieces, [['<package>\r\n', 1], [1, 40], ['</package>\r\n', 1]]);
      await cancelled;
      await waitEnded(page, before);
      assert.strictEqual((await troubleShown(page)).state, 'cancelled');
      assert.strictEqual(await page.evaluate(() => Number(document.documentElement.dataset.workers)), workers + 1);
      const now = await packageCount(page);
      await dragOnto(page, 'header', [[sampleName, sampleBytes]]);
      await waitEnded(page, now);
      assert.deepStrictEqual(await logLines(page), sampleLog);
    });
    await check('a package waiting behind another is cancelled without the worker: it never converts', async () => {
      const before = await packageCount(page);
      // The worker is held still (as on a slow machine) until the second
      // package is cancelled: the first cannot end before the clicks.
      // (A worker that was ended may still be listed: it cannot be held.)
      const held = [];
      for (const { client } of page.workers()) {
        try {
          await client.send('Debugger.enable');
          await client.send('Debugger.pause');
          held.push(client);
        } catch {
          // (ended: not held)
        }
      }
      assert.strictEqual(held.length, 1, 'the live worker held');
      await dropMade(page, 'first.ffl', pieces, [['<package>\r\n<file filename="big.bin">', 1], [0, 100], ['</file>\r\n</package>\r\n', 1]]);
      await dragOnto(page, 'header', [[sampleName, sampleBytes]]);
      const workers = await page.evaluate(() => Number(document.documentElement.dataset.workers));
      await page.click(`#packages li:nth-child(${before + 2}) button`);
      await page.click('#cancel');
      assert.strictEqual((await troubleShown(page)).state, 'cancelled');
      assert.deepStrictEqual(await logLines(page), ['']);
      for (const worker of held) {
        await worker.send('Debugger.resume');
        await worker.send('Debugger.disable');
      }
      await page.click(`#packages li:nth-child(${before + 1}) button`);
      await page.waitForFunction(() => document.getElementById('result').dataset.state === 'done', { timeout: 120000 });
      assert.strictEqual(await page.evaluate(() => Number(document.documentElement.dataset.workers)), workers);
    });

    // What went wrong is said: the mark before the tab's name, the alert naming the records.
    const troubles = [
      {
        what: 'a record cut before its end tag',
        name: 'cut.ffl',
        bytes: `<package>\r\n${record('list.xml', list([['好', 'a.gif']]))}${record('a.gif', GIF)}<file filename="cut.gif">${b64(GIF).slice(0, 30)}`,
        alert: [/1 damaged record/, /cut\.gif/],
      },
      {
        what: 'a package that ends inside a record\'s marker',
        name: 'marker.ffl',
        bytes: `<package>\r\n${record('a.gif', GIF)}<file filena`,
        alert: [/ends inside a record's marker/],
      },
      {
        what: 'failed renames',
        name: 'renames.ffl',
        bytes: `<package>\r\n${record('list.xml', list([['b', 'a.gif'], ['d', 'c.gif'], ['好', 'e.gif']]))}${record('a.gif', GIF)}${record('b.gif', GIF)}` +
          `${record('c.gif', GIF)}${record('d.gif', GIF)}${record('e.gif', GIF)}</package>\r\n`,
        alert: [/2 rename\(s\) failed/, /a\.gif → b/, /c\.gif → d/],
      },
    ];
    for (const t of troubles) {
      await check(`${t.what}: the tab's mark apart from its close button, an alert naming the records`, async () => {
        const before = await packageCount(page);
        await dragOnto(page, 'header', [[t.name, t.bytes]]);
        await waitEnded(page, before);
        assert.deepStrictEqual(await logLines(page), cliLog(t.name, t.bytes));
        const seen = await troubleShown(page);
        assert.strictEqual(seen.state, 'done');
        assert.strictEqual(seen.mark, 'check');
        assert.strictEqual(seen.markInClose, false);
        assert.strictEqual(seen.role, 'alert');
        for (const pattern of t.alert) assert.match(seen.alert, pattern);
      });
    }
    await check('a clean package: no mark, no alert', async () => {
      const before = await packageCount(page);
      await dragOnto(page, 'header', [[sampleName, sampleBytes]]);
      await waitEnded(page, before);
      const seen = await troubleShown(page);
      assert.deepStrictEqual({ mark: seen.mark, alert: seen.alert }, { mark: '', alert: '' });
    });

    // 20,000 records, 15,000 of them renamed by a list that names them in
    // another order than their paths: no task of the page's thread over
    // 200 ms (the Long Tasks API) from the drop to the first screen of
    // pictures; the renamed ones first, in the list's order; the filter and
    // "more" reach the others.
    await check('20,000 records: no long task over 200 ms, renamed pictures first in list order, filter and more', async () => {
      const records = 20000;
      const renamed = 15000;
      const pairs = [];
      for (let i = renamed - 1; i >= 0; i--) pairs.push([`名${String(i).padStart(5, '0')}`, `r${i}.gif`]);
      const parts = [`<package>\r\n${record('list.xml', list(pairs))}`];
      for (let i = 0; i < renamed; i++) parts.push(record(`r${i}.gif`, GIF));
      for (let i = 0; i < records - renamed; i++) parts.push(record(`S${String(i).padStart(5, '0')}.gif`, GIF));
      parts.push('</package>\r\n');
      await page.evaluate((text) => { window.heldPackage = new File([text], 'twenty-thousand.ffl'); }, parts.join(''));
      await page.evaluate(() => {
        window.longestTask = 0;
        window.longTasks = new PerformanceObserver((entries) => {
          for (const e of entries.getEntries()) window.longestTask = Math.max(window.longestTask, e.duration);
        });
        window.longTasks.observe({ type: 'longtask' });
      });
      const before = await packageCount(page);
      await page.evaluate(() => {
        const dt = new DataTransfer();
        dt.items.add(window.heldPackage);
        document.querySelector('header').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      });
      await waitEnded(page, before);
      // What the drawing left for the browser is done too: two frames, then an idle moment.
      const longest = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() =>
        requestIdleCallback(() => { window.longTasks.disconnect(); resolve(window.longestTask); }, { timeout: 2000 })))));
      console.log(`     longest task on the page's thread: ${Math.round(longest)} ms (bound 200 ms)`);
      assert.ok(longest < 200, `a task of ${Math.round(longest)} ms`);
      const captions = await page.$$eval('#gallery figcaption', (c) => c.map((e) => e.textContent));
      assert.deepStrictEqual(captions, pairs.slice(0, 300).map(([name]) => name));
      assert.strictEqual((await logLines(page)).length, cliLog('twenty-thousand.ffl', parts.join('')).length);
      await page.type('#filter', 'S01234');
      await drawn(page, 1);
      assert.deepStrictEqual(await page.$$eval('#gallery figcaption', (c) => c.map((e) => e.textContent)), ['S01234']);
      await page.$eval('#filter', (e) => { e.value = ''; e.dispatchEvent(new Event('input')); });
      await drawn(page, 300);
      // From the keyboard: a click's place, taken while the pictures near
      // the screen are still being given their addresses, once missed.
      await page.evaluate(() => {
        window.moreAsked = 0;
        document.getElementById('show-more').addEventListener('click', () => window.moreAsked++);
      });
      await page.focus('#show-more');
      await page.keyboard.press('Enter');
      await drawn(page, 600);
      assert.match(await page.$eval('#more-pictures', (e) => e.textContent), /19,400 more pictures/);
    });

    // Save as zip: the button says how far the zip is, then that it is saved.
    await check('Save as zip on 20,000 files: its progress, then saved', async () => {
      const many = [`<package>\r\n${record('list.xml', list([]))}`];
      for (let i = 0; i < 20000; i++) many.push(record(`p${i}.gif`, GIF));
      many.push('</package>\r\n');
      const before = await packageCount(page);
      await dragOnto(page, 'header', [['many.ffl', many.join('')]]);
      await waitEnded(page, before);
      const statuses = page.evaluate(() => new Promise((resolve) => {
        const status = document.getElementById('zip-status');
        const seen = [];
        const observer = new MutationObserver(() => {
          seen.push(status.textContent);
          if (/Saved/.test(status.textContent)) {
            observer.disconnect();
            resolve(seen);
          }
        });
        observer.observe(status, { childList: true, characterData: true, subtree: true });
      }));
      await page.click('#zip');
      const seen = await statuses;
      assert.match(seen[0], /Zipping 0 of 20,001 files/);
      assert.match(seen[seen.length - 1], /Saved many\.zip/);
      const saved = path.join(downloads, 'many.zip');
      for (let i = 0; i < 100 && !fs.existsSync(saved); i++) await new Promise((r) => setTimeout(r, 100));
      const entries = execFileSync('python3', ['-c', 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))', saved], { encoding: 'utf8' });
      assert.strictEqual(Number(entries), 20000 + 2);  // the files, list.xml and the folder
      assert.ok(await page.$eval('#zip', (b) => !b.disabled));
    });
    // The page's language: the browser's first (Chinese for zh*, English
    // otherwise), or the one chosen with its switch, kept for the next visit.
    const renames = troubles[troubles.length - 1];
    const inBrowserOf = async (languages) => {
      const other = await speaking(await browser.newPage(), languages);
      other.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
      // The words as the document is first whole: the page has them from its
      // build, not from its worker, which is not up yet.
      await other.evaluateOnNewDocument(() => document.addEventListener('DOMContentLoaded', () => {
        window.firstWords = { texts: document.documentElement.dataset.texts, zip: document.getElementById('zip').textContent };
      }));
      await other.goto(server.url, { waitUntil: 'load' });
      return other;
    };
    const words = (p) => p.evaluate(() => ({
      lang: document.documentElement.lang,
      zip: document.getElementById('zip').textContent,
      drop: document.querySelector('#drop span').textContent,
      choice: document.getElementById('language').value,
    }));
    const renamesAlert = async (p) => {
      const before = await packageCount(p);
      await dragOnto(p, 'header', [[renames.name, renames.bytes]]);
      await waitEnded(p, before);
      return troubleShown(p);
    };
    for (const [languages, expected, alert, mark] of [
      ['en-US,en', { lang: 'en', zip: 'Save as zip', drop: /^Drop \.ffl packages/, choice: 'en' }, /2 rename\(s\) failed: a\.gif → b/, 'check'],
      ['de-DE,en', { lang: 'en', zip: 'Save as zip', drop: /^Drop \.ffl packages/, choice: 'en' }, /2 rename\(s\) failed/, 'check'],
      ['zh-CN,zh', { lang: 'zh-CN', zip: '保存为 zip', drop: /^把 ffl 文件拖到这里/, choice: 'zh' }, /2 个名称未能改名：a\.gif → b/, '注意'],
      ['zh-TW', { lang: 'zh-CN', zip: '保存为 zip', drop: /^把 ffl 文件拖到这里/, choice: 'zh' }, /未能改名/, '注意'],
    ]) {
      await check(`a browser reading ${languages}: the page's words, its alerts and marks in ${expected.choice === 'zh' ? 'Chinese' : 'English'}`, async () => {
        const other = await inBrowserOf(languages);
        try {
          assert.deepStrictEqual(await other.evaluate(() => window.firstWords), { texts: expected.choice, zip: expected.zip });
          const seen = await words(other);
          assert.match(seen.drop, expected.drop);
          assert.deepStrictEqual({ ...seen, drop: '' }, { ...expected, drop: '' });
          const trouble = await renamesAlert(other);
          assert.match(trouble.alert, alert);
          assert.strictEqual(trouble.mark, mark);
          // The core's own log: the window's in Chinese, the CLI's English else.
          assert.deepStrictEqual(await logLines(other), cliLog(renames.name, renames.bytes, expected.choice));
        } finally {
          await other.close();
        }
      });
    }
    await check('the language switch: English in a Chinese browser, at once and on the next visit', async () => {
      const other = await inBrowserOf('zh-CN,zh');
      try {
        await renamesAlert(other);
        await other.select('#language', 'en');
        assert.deepStrictEqual({ ...(await words(other)), drop: '' }, { lang: 'en', zip: 'Save as zip', drop: '', choice: 'en' });
        assert.match((await troubleShown(other)).alert, /2 rename\(s\) failed/);
        assert.strictEqual((await troubleShown(other)).mark, 'check');
        assert.deepStrictEqual(await logLines(other), cliLog(renames.name, renames.bytes, 'en'));
        await other.reload({ waitUntil: 'load' });
        assert.strictEqual((await words(other)).zip, 'Save as zip');
        await other.select('#language', 'zh');
        assert.strictEqual((await words(other)).zip, '保存为 zip');
      } finally {
        await other.close();
      }
    });
    await check('no errors in the page', async () => assert.deepStrictEqual(problems, []));
  } finally {
    await close();
    await server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(failures === 0 ? 'all user checks passed' : `${failures} user check(s) failed`);
  process.exitCode = failures === 0 ? 0 : 1;
}

main().catch((e) => { console.error(e); process.exitCode = 1; });

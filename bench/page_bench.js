'use strict';
// The page in headless Chromium against the native dovurur-cli, run by run
// on the same packages, in turns. Prints one table.
//   node bench/page_bench.js --dist DIR --cli CLI --chromium C --runs N NAME=PACKAGE...
// The page's time runs from the file input's change event to the log's last
// line and the first screen of pictures shown (package read, converted, the
// folder's files handed to the page and laid out there, the pictures in sight
// decoded). A PACKAGE of the form gifs:COUNTxBYTES is made here: COUNT real
// GIFs of BYTES each, nine in ten of them renamed by a name list that names
// them in another order than their paths.
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const web = path.join(__dirname, '..', 'web');
const { serve } = require(path.join(web, 'test', 'serve'));
const { launch } = require(path.join(web, 'test', 'chromium'));

const args = { runs: '5', packages: [] };
for (let i = 2; i < process.argv.length; i++) {
  const a = process.argv[i];
  if (a.startsWith('--')) args[a.slice(2)] = process.argv[++i];
  else args.packages.push(a.split('='));
}

const median = (v) => { const s = [...v].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
const spread = (v) => `${median(v).toFixed(3)} [${Math.min(...v).toFixed(3)}-${Math.max(...v).toFixed(3)}]`;

// The processor time of all the browser's threads (its processes and all
// their descendants), in seconds, from the kernel's per-thread account
// (Linux; null elsewhere). The browser's read runs on several threads at
// once: against the machine's cores, this says what it costs beside how long
// it takes.
function browserCpu(rootPid) {
  if (!rootPid || !fs.existsSync(`/proc/${rootPid}/task`)) return null;
  let ns = 0;
  const visit = (pid) => {
    let tasks = [];
    try { tasks = fs.readdirSync(`/proc/${pid}/task`); } catch (e) { return; }
    for (const tid of tasks) {
      try { ns += Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]); } catch (e) { /* gone */ }
      let children = '';
      try { children = fs.readFileSync(`/proc/${pid}/task/${tid}/children`, 'utf8'); } catch (e) { /* gone */ }
      for (const child of children.split(' ').filter(Boolean)) visit(Number(child));
    }
  };
  visit(rootPid);
  return ns / 1e9;
}
const cores = os.availableParallelism ? os.availableParallelism() : os.cpus().length;

// A GIF of one pixel, its colour from `seed`, filled out to `size` bytes
// with comment blocks: a real picture of the size the bench asks for.
function gif(size, seed) {
  const head = Buffer.from([0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0, 0x80, 0, 0,
    seed & 0xff, (seed >> 8) & 0xff, 0x80, 0xff, 0xff, 0xff]);
  const image = Buffer.from([0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x01, 0x44, 0x00]);
  const parts = [head];
  let room = size - head.length - image.length - 1 - 3;  // the trailer, the comment's header and end
  if (room > 0) {
    parts.push(Buffer.from([0x21, 0xfe]));
    while (room > 0) {
      const n = Math.min(255, room - 1);
      if (n <= 0) break;
      const block = Buffer.alloc(n + 1, 0x20 + ((seed + n) % 90));
      block[0] = n;
      parts.push(block);
      room -= n + 1;
    }
    parts.push(Buffer.from([0]));
  }
  parts.push(image, Buffer.from([0x3b]));
  return Buffer.concat(parts);
}
function gifPackage(file, count, size) {
  const b64 = (b) => Buffer.from(b).toString('base64');
  const renamed = Math.floor((count * 9) / 10);
  const faces = [];
  for (let i = renamed - 1; i >= 0; i--) faces.push(`  <face Name="表情${String(i).padStart(5, '0')}" FileName="p${String(i).padStart(5, '0')}.gif" />\r\n`);
  const list = `<?xml version="1.0" encoding="utf-8"?>\r\n<faces>\r\n${faces.join('')}</faces>\r\n`;
  const parts = [`<?xml version="1.0" encoding="gb2312"?>\r\n<package>\r\n<file filename="list.xml">${b64(list)}</file>\r\n`];
  for (let i = 0; i < count; i++) parts.push(`<file filename="p${String(i).padStart(5, '0')}.gif">${b64(gif(size, i))}</file>\r\n`);
  parts.push('</package>\r\n');
  fs.writeFileSync(file, parts.join(''));
}

function timeCli(pkg, out) {
  fs.rmSync(out, { recursive: true, force: true });
  const t0 = process.hrtime.bigint();
  execFileSync(args.cli, ['-q', '-o', out, pkg], { stdio: 'ignore' });
  const s = Number(process.hrtime.bigint() - t0) / 1e9;
  fs.rmSync(out, { recursive: true, force: true });
  return s;
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'dovurur-page-bench-'));
  for (const entry of args.packages) {
    const made = /^gifs:(\d+)x(\d+)$/.exec(entry[1]);
    if (!made) continue;
    entry[1] = path.join(work, `${entry[0]}.ffl`);
    gifPackage(entry[1], Number(made[1]), Number(made[2]));
  }
  const server = await serve(path.resolve(args.dist));
  const { browser, close } = await launch(args.chromium);
  const browserPid = browser.process() && browser.process().pid;
  const rows = [];
  try {
    // A page is ready once its worker has loaded and warmed up, what it does
    // while a person picks a file.
    const ready = (p) => p.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    // A desktop's screen (1920 x 1080), where the first screen holds the
    // log and a few rows of pictures.
    const newPage = async () => {
      const p = await browser.newPage();
      await p.setViewport({ width: 1920, height: 1080 });
      return p;
    };
    let page = await newPage();
    await page.goto(server.url, { waitUntil: 'load' });
    await ready(page);
    let lastSteps = {};
    let lastCpu = null;
    const timePage = async (pkg) => {
      const done = page.evaluate(() => new Promise((resolve) => {
        let t0 = 0;
        document.getElementById('file').addEventListener('change', () => { t0 = performance.now(); }, { once: true, capture: true });
        // Then the log drawn to its last line and the pictures in sight decoded.
        document.addEventListener('dovurur-done', (e) => {
          // What a person sees: the log to its last line, and the first
          // screen of pictures, each decoded (the pictures further down are
          // drawn meanwhile, a slice at a time).
          const shown = () => {
            const log = document.getElementById('log').lastElementChild;
            // (The run's last lines: that it finished, then the folder.)
            if (!log || !/(转换结束。|Conversion finished\.)\n[^\n]+$/.test(log.textContent.slice(-1000))) return false;
            const figures = document.querySelectorAll('#gallery figure');
            const last = figures[figures.length - 1];
            const filled = document.getElementById('result').dataset.state === 'done' ||
              (last && last.getBoundingClientRect().top >= innerHeight);
            if (!filled) return false;
            const seen = [...document.querySelectorAll('#gallery img')].filter((i) => i.getBoundingClientRect().top < innerHeight);
            return seen.every((i) => i.getAttribute('src') && i.complete);
          };
          const wait = () => (shown() ? requestAnimationFrame(() => resolve([performance.now() - t0, e.detail.steps])) : setTimeout(wait, 1));
          wait();
        }, { once: true });
      }));
      const cpu0 = browserCpu(browserPid);
      await (await page.$('#file')).uploadFile(pkg);
      const [ms, steps] = await done;
      lastCpu = cpu0 === null ? null : browserCpu(browserPid) - cpu0;
      lastSteps = steps;
      if (process.env.PAGE_BENCH_STEPS) console.error(`${path.basename(pkg)}: ${ms.toFixed(0)} ms; ${JSON.stringify(steps)}`);
      const log = await page.$eval('#log', (e) => e.textContent);
      // (The page shows the log in the browser's language.)
      if (!log.includes('转换结束。') && !log.includes('Conversion finished.')) throw new Error(`the page did not finish ${pkg}`);
      // Closed as a person done with it would: the page lets its files go.
      // The next package, a moment later, meets the same warm worker, as
      // when someone works through several packages (the worker is replaced
      // only after seconds with nothing to do). (Left open, packages of
      // 64 MiB fill the tab.)
      await page.click('#packages li:last-child .close');
      await ready(page);
      return ms / 1000;
    };
    // The browser's own part: a worker of the benchmark's, in the same page,
    // reads the same file as the page's worker does (a stream into one
    // buffer of its own, reused) and does nothing with it. No page can read
    // the package faster than this.
    await page.evaluate(() => {
      const code = `onmessage = async (e) => {
        const t0 = performance.now();
        const reader = e.data.stream();
        const r = reader.getReader({ mode: 'byob' });
        let buffer = new ArrayBuffer(${2 << 20});
        for (;;) {
          const { done, value } = await r.read(new Uint8Array(buffer));
          if (done) break;
          buffer = value.buffer;
        }
        postMessage(performance.now() - t0);
      };`;
      window.benchReader = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
    });
    const timeRead = async (pkg) => {
      const [input] = await page.$$('#bench-file');
      const handle = input || await page.evaluateHandle(() => {
        const i = document.createElement('input');
        i.type = 'file';
        i.id = 'bench-file';
        i.hidden = true;
        document.body.append(i);
        return i;
      });
      await handle.uploadFile(pkg);
      const cpu0 = browserCpu(browserPid);
      const ms = await page.evaluate(() => new Promise((resolve) => {
        window.benchReader.onmessage = (e) => resolve(e.data);
        window.benchReader.postMessage(document.getElementById('bench-file').files[0]);
      }));
      lastCpu = cpu0 === null ? null : browserCpu(browserPid) - cpu0;
      return ms / 1000;
    };
    // What a user meets first: the first package in a page just opened (its
    // module compiled, its memory fresh), each time in a new page of its own.
    const firsts = new Map();
    const benchPage = page;
    for (const [name, pkg] of args.packages) {
      const times = [];
      const cliTimes = [];
      for (let run = 0; run < Number(args.runs); run++) {
        page = await newPage();
        await page.goto(server.url, { waitUntil: 'load' });
        await ready(page);
        times.push(await timePage(pkg));
        await page.close();
        cliTimes.push(timeCli(pkg, path.join(work, 'out')));
      }
      firsts.set(name, { times, ratios: times.map((t, i) => t / cliTimes[i]) });
    }
    page = benchPage;
    for (const [name, pkg] of args.packages) {
      // Warm-up: the browser's compiled code is cached, the package is in
      // the page cache.
      await timePage(pkg);
      await timePage(pkg);
      timeCli(pkg, path.join(work, 'out'));
      const cli = [];
      const pageTimes = [];
      const reads = [];
      const converts = [];
      const busies = [];
      const rests = [];
      const readsAlone = [];
      const pageCpu = [];
      const readCpu = [];
      const pageRun = async () => {
        const s = await timePage(pkg);
        pageTimes.push(s);
        reads.push(lastSteps.read / 1000);
        converts.push(lastSteps.convert / 1000);
        busies.push((lastSteps.busy || 0) / 1000);
        rests.push(s - (lastSteps.read + lastSteps.convert) / 1000);
        if (lastCpu !== null) pageCpu.push(lastCpu);
      };
      for (let run = 0; run < Number(args.runs); run++) {
        if (run % 2) { cli.push(timeCli(pkg, path.join(work, 'out'))); await pageRun(); }
        else { await pageRun(); cli.push(timeCli(pkg, path.join(work, 'out'))); }
        readsAlone.push(await timeRead(pkg));
        if (lastCpu !== null) readCpu.push(lastCpu);
      }
      const ratios = pageTimes.map((p, i) => p / cli[i]);
      rows.push([name, spread(cli), spread(pageTimes), median(reads).toFixed(3), median(busies).toFixed(3), median(converts).toFixed(3), median(rests).toFixed(3),
        `${median(ratios).toFixed(2)}`, median(ratios) <= 2 ? 'met' : 'MISSED', spread(readsAlone),
        (median(readsAlone) / median(cli)).toFixed(2),
        readCpu.length ? median(readCpu).toFixed(3) : '-', readCpu.length ? (median(readCpu) / cores / median(cli)).toFixed(2) : '-',
        pageCpu.length ? median(pageCpu).toFixed(3) : '-',
        spread(firsts.get(name).times), median(firsts.get(name).ratios).toFixed(2),
        median(pageTimes.map((p, i) => p / readsAlone[i])).toFixed(2)]);
      console.error(`page bench: ${name} done`);
    }
  } finally {
    await close();
    await server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  // Of the page's time: reading the file into the worker, the core's run, and the rest.
  const head = ['workload', 'dovurur-cli s', 'page (Chromium) s', 'of it: read', 'busy', 'convert', 'rest', 'page/cli', 'within 2x',
    'read alone s', 'read alone/cli', 'read alone CPU s', `its CPU/${cores}/cli`, 'page CPU s', 'first package s', 'first/cli',
    'page/read alone'];
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
  const line = (r) => r.map((c, i) => c.padEnd(widths[i])).join('  ');
  console.log('\nThe page in headless Chromium against the native CLI (seconds, median [min-max]; ratio: median of run-by-run ratios;');
  console.log('"read": the package from the file input into the worker\'s module, its large record decoded meanwhile;');
  console.log('"busy": the worker\'s own time during the read (copying each chunk in, decoding, copying the decoded bytes out): near "read", the worker holds the read back;');
  console.log('"convert": the core\'s run there; "rest": the files taken to the page, the log and gallery built, messages;');
  console.log('"read alone": the same file only read, by a worker that does nothing with it: the browser\'s own part;');
  console.log(`"CPU": the processor time of all the browser's threads meanwhile; spread over the ${cores} cores, the read alone's`);
  console.log('is a time no page can beat on this machine, here against the CLI;');
  console.log('"first package": the first package in a page just opened, a new page each run, against the CLI run beside it;');
  console.log('the other page columns are later packages in one page, each closed once timed; "page/read alone": the');
  console.log('median of run-by-run ratios of a later package to the read alone just after it)');
  console.log(line(head));
  for (const r of rows) console.log(line(r));
}

main().catch((e) => { console.error(e); process.exitCode = 1; });

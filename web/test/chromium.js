'use strict';
// Headless Chromium as the tests and the benchmark start it: a fresh profile,
// nothing of its own on the network.
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

// With `netLog`, Chromium records every request of every page and worker there.
async function launch(executablePath, netLog) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dovurur-chromium-'));
  const browser = await puppeteer.launch({
    executablePath,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-dev-shm-usage',
      // The browser asks a server of its own about the forms of a page with a few fields.
      '--disable-features=AutofillServerCommunication', ...(netLog ? [`--log-net-log=${netLog}`] : []),
      // Extra switches, for looking into the browser's behaviour (never needed by the page).
      ...(process.env.DOVURUR_CHROMIUM_ARGS || '').split(' ').filter((a) => a !== '')],
    userDataDir: profile,
  });
  const close = async () => {
    await browser.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// A page of a browser whose user reads `languages` (an Accept-Language
// list, "zh-CN,zh"): navigator.languages says so from its next load on.
async function speaking(page, languages) {
  const cdp = await page.createCDPSession();
  await cdp.send('Emulation.setUserAgentOverride', { userAgent: await page.browser().userAgent(), acceptLanguage: languages });
  return page;
}

// Drops on the element `selector` a package made in the page from parts:
// [text, times] each, a number for the text standing for that one of the long
// `pieces`: they go to the page once, and a part repeated costs nothing more.
async function dropParts(page, selector, name, pieces, parts) {
  await page.evaluate((target, n, long, list) => {
    const made = long.map((text) => new Blob([text]));
    const blobs = [];
    for (const [text, times] of list) {
      const blob = typeof text === 'number' ? made[text] : new Blob([text]);
      for (let i = 0; i < times; i++) blobs.push(blob);
    }
    const dt = new DataTransfer();
    dt.items.add(new File(blobs, n));
    document.querySelector(target).dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, selector, name, pieces, parts);
}

module.exports = { launch, speaking, dropParts };

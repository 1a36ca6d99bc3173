// The web page in the system's Chromium, headless, driven through the DevTools protocol: served
// from localhost by a small static server of its own, fed game folders through its directory
// input and through a folder it writes into, its new files compared byte for byte with those
// of the native qmpatch on the same folder. Fails on any request beyond the page's own files.
// Prints the speed figures beside native qmpatch (not asserted) and the module's size, and
// takes the screenshots of the README. With --proof (the translator's kit, on a translation's
// page and its Linux program) only the runs on the game's folder: under its names and upper-case
// ones, downloaded and written into a folder, with no request; no figures, no screenshots.
//   node page_test.js --page DIR --original DIR --qmpatch FILE --work DIR --deps DIR
//                     [--payload FILE] [--screenshots DIR] [--proof yes]
'use strict';

const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const args = {};
for (let i = 2; i < process.argv.length; i += 2) {
  args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
}
for (const name of ['page', 'original', 'qmpatch', 'work', 'deps']) {
  if (!args[name]) {
    console.error(`page_test.js: --${name} is missing`);
    process.exit(2);
  }
}
const puppeteer = require(path.join(path.resolve(args.deps), 'node_modules', 'puppeteer-core'));

const PAGE_DIR = path.resolve(args.page);
const ORIGINAL = path.resolve(args.original);
const FULL = !args.proof;
const WORK = path.resolve(args.work);
const SCREENSHOTS = args.screenshots ? path.resolve(args.screenshots) : null;
const PAGE_FILES = fs.readdirSync(PAGE_DIR).sort();
// The page's limit on the game files it takes in, as page.js states it.
const MAX_GAME_BYTES = Number(
  /const MAX_GAME_BYTES = ([0-9 *]+);/.exec(fs.readFileSync(path.join(PAGE_DIR, 'page.js'), 'utf8'))[1]
    .split('*').reduce((product, factor) => product * Number(factor), 1));
const WAIT = { timeout: 60000 };

// --- Game folders on disk.

// The files at the top of a folder (a translator's game folder may hold more than the game).
function filesOf(folder) {
  return fs.readdirSync(folder).filter((name) => fs.statSync(path.join(folder, name)).isFile());
}

function copyFolder(from, to, rename = (name) => name) {
  fs.rmSync(to, { recursive: true, force: true });
  fs.mkdirSync(to, { recursive: true });
  for (const name of filesOf(from)) fs.copyFileSync(path.join(from, name), path.join(to, rename(name)));
  return to;
}

function folders() {
  const made = {};
  made.game = copyFolder(ORIGINAL, path.join(WORK, 'game'));
  made.upper = copyFolder(ORIGINAL, path.join(WORK, 'upper'), (name) => name.toUpperCase());
  if (!FULL) return made;
  made.other = copyFolder(ORIGINAL, path.join(WORK, 'other'));
  const tuner = path.join(made.other, 'tuner.exe');
  const bytes = fs.readFileSync(tuner);
  bytes[bytes.length >> 1] ^= 0xff;
  fs.writeFileSync(tuner, bytes);
  made.missing = copyFolder(ORIGINAL, path.join(WORK, 'missing'));
  fs.rmSync(path.join(made.missing, 'orvex2.exe'));
  // A folder over the page's limit, its archive sparse: no disk space taken, nothing read.
  made.huge = copyFolder(ORIGINAL, path.join(WORK, 'huge'));
  fs.truncateSync(path.join(made.huge, 'orvex2.dat'), MAX_GAME_BYTES + 1);
  return made;
}

// Runs native qmpatch on a fresh copy of the original folder: its new files and its time.
function nativeRun(folder) {
  copyFolder(ORIGINAL, folder);
  const started = process.hrtime.bigint();
  // One thread, as the page has.
  const run = childProcess.spawnSync(args.qmpatch, [folder], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: Object.assign({}, process.env, { QM_THREADS: '1' }),
  });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  assert.equal(run.status, 0, `native qmpatch failed: ${run.stdout}${run.stderr}`);
  const outputs = {};
  for (const name of fs.readdirSync(folder)) {
    if (!fs.existsSync(path.join(ORIGINAL, name))) outputs[name] = fs.readFileSync(path.join(folder, name));
  }
  return { ms, outputs };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

// --- The static server, which records every request it answers.

const TYPES = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.wasm': 'application/wasm' };

function serve() {
  const served = [];
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname.slice(1)) || 'index.html';
    served.push(name);
    if (!PAGE_FILES.includes(name)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': TYPES[path.extname(name)] || 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    fs.createReadStream(path.join(PAGE_DIR, name)).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, served, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

// --- The cases.

const results = [];
async function check(name, body) {
  const started = Date.now();
  try {
    await body();
    results.push({ name, ok: true });
    console.log(`ok    ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    results.push({ name, ok: false });
    console.log(`FAIL  ${name}: ${error && error.stack ? error.stack : error}`);
  }
}

// Every request a page makes, the worker's included; blob: URLs (the download links) stay
// inside the browser.
function watchRequests(page) {
  const seen = [];
  page.on('request', (request) => {
    if (!/^(blob|data):/.test(request.url())) seen.push(request.url());
  });
  return seen;
}

async function openPage(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 900, height: 1100 });
  const requests = watchRequests(page);
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready' &&
    !document.getElementById('folder').disabled, WAIT);
  return { page, requests, errors };
}

// The checks shown and runs finished by a page when a folder was last picked: what follows
// waits for the next of each, never taking the last one's for it.
const counted = new WeakMap();

async function counts(page) {
  return page.evaluate(() => ({
    checks: Number(document.getElementById('check').dataset.checks || 0),
    runs: Number(document.getElementById('summary').dataset.runs || 0),
  }));
}

// Fills the directory input with a folder, in the session that looked the input up.
async function pickFolder(page, folder) {
  counted.set(page, await counts(page));
  const session = await page.createCDPSession();
  const { root } = await session.send('DOM.getDocument');
  const { nodeId } = await session.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#folder' });
  await session.send('DOM.setFileInputFiles', { nodeId, files: [folder] });
  await session.detach();
}

function before(page) {
  return counted.get(page) || { checks: 0, runs: 0 };
}

async function waitForResult(page) {
  await page.waitForFunction((runs) => Number(document.getElementById('summary').dataset.runs || 0) > runs,
    WAIT, before(page).runs);
  return page.evaluate(() => {
    const summary = document.getElementById('summary');
    return {
      result: Number(summary.dataset.result),
      jobMs: Number(summary.dataset.jobMs),
      pickedMs: Number(summary.dataset.pickedMs),
      text: summary.textContent,
      log: document.getElementById('log').textContent,
      status: document.getElementById('status').textContent,
      english: document.getElementById('english-verdict').textContent,
    };
  });
}

async function rows(page) {
  await page.waitForFunction((checks) => Number(document.getElementById('check').dataset.checks || 0) > checks,
    WAIT, before(page).checks);
  return page.evaluate(() => ({
    rows: Array.from(document.querySelectorAll('#rows tr'), (tr) =>
      Array.from(tr.children, (td) => td.textContent)),
    verdict: document.getElementById('verdict').textContent,
    advice: document.getElementById('advice').textContent,
    anyway: !document.getElementById('anyway').hidden,
  }));
}

// The page's download links, read inside the page: name to bytes.
async function linkOutputs(page) {
  const encoded = await page.evaluate(async () => {
    const files = {};
    for (const link of document.querySelectorAll('#outputs a[download]')) {
      const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      files[link.download] = btoa(text);
    }
    return files;
  });
  return decode(encoded);
}

function decode(encoded) {
  const files = {};
  for (const [name, text] of Object.entries(encoded)) files[name] = Buffer.from(text, 'base64');
  return files;
}

function assertSameFiles(actual, expected) {
  assert.deepEqual(Object.keys(actual).sort(), Object.keys(expected).sort());
  for (const name of Object.keys(expected)) {
    assert.ok(actual[name].equals(expected[name]), `${name} differs from native qmpatch's`);
  }
}

async function screenshot(page, name) {
  if (!SCREENSHOTS) return;
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SCREENSHOTS, name), fullPage: true });
}

// Holds the worker part-way through a run (at a breakpoint in its progress handler, once the
// bar of a file of some size is half full), so that the page can be seen mid-run.
async function holdWorker(page) {
  const worker = page.workers()[0];
  const source = fs.readFileSync(path.join(PAGE_DIR, 'worker.js'), 'utf8').split('\n');
  const line = source.findIndex((text) => text.includes("postMessage({ type: 'advance', done });"));
  assert.ok(line >= 0, 'worker.js has no line that posts the bar');
  const session = worker.client;
  await session.send('Debugger.enable');
  const paused = new Promise((resolve) => session.once('Debugger.paused', resolve));
  const { breakpointId } = await session.send('Debugger.setBreakpointByUrl', {
    urlRegex: 'worker\\.js$',
    lineNumber: line,
    condition: 'barTotal > 500000 && step >= 500',
  });
  return {
    paused,
    async release() {
      await session.send('Debugger.removeBreakpoint', { breakpointId });
      await session.send('Debugger.resume');
      await session.send('Debugger.disable');
    },
  };
}

// The sizes of a module's code and data sections.
function wasmSections(bytes) {
  const sizes = { code: 0, data: 0 };
  let at = 8;
  while (at < bytes.length) {
    const id = bytes[at++];
    let size = 0;
    for (let shift = 0; ; shift += 7) {
      const byte = bytes[at++];
      size += (byte & 0x7f) * 2 ** shift;
      if (byte < 0x80) break;
    }
    if (id === 10) sizes.code = size;
    if (id === 11) sizes.data = size;
    at += size;
  }
  return sizes;
}

async function main() {
  fs.mkdirSync(WORK, { recursive: true });
  const made = folders();
  // Native runs before the browser's and after them, so that both meet the machine's load alike.
  const natives = (FULL ? [1, 2, 3] : [1]).map((i) => nativeRun(path.join(WORK, `native-${i}`)));
  const expected = natives[0].outputs;

  const { server, served, url } = await serve();
  const launchArgs = ['--headless=new', '--disable-gpu', '--no-first-run'];
  // Chromium will not start as root with its sandbox on.
  if (process.getuid && process.getuid() === 0) launchArgs.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: launchArgs,
    userDataDir: path.join(WORK, 'profile'),
  });
  // The job's time and the time from picking to the last output, per run: cold is the first run
  // of a freshly loaded page, warm a later one in the same page.
  const figures = { cold: [], warm: [] };
  try {
    const { page, requests, errors } = await openPage(browser, url);
    const loadRequests = requests.length;

    await check('the page loads only its own files', async () => {
      assert.deepEqual([...new Set(served)].sort(), PAGE_FILES.filter((name) => name !== 'index.html')
        .concat('index.html').sort());
      for (const request of requests) assert.ok(request.startsWith(url), `request beyond the page: ${request}`);
      assert.deepEqual(errors, []);
    });
    await screenshot(page, 'page-at-rest.png');

    await check('the original folder through the directory input, downloaded as native qmpatch writes it', async () => {
      const downloads = path.join(WORK, 'downloads');
      fs.rmSync(downloads, { recursive: true, force: true });
      fs.mkdirSync(downloads);
      const session = await browser.target().createCDPSession();
      await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await pickFolder(page, made.game);
      const run = await waitForResult(page);
      figures.cold.push(run);
      assert.equal(run.result, 0, run.log);
      assert.match(run.log, /Patching external files\.\.\.\nPatching DAT file\.\.\.\nExtracting files\.\.\.\nPatch successful!\n$/);
      assert.equal(run.status, 'Done');
      assert.match(run.english, /^Verdict on the new files: the English files are complete/);
      const check = await rows(page);
      assert.ok(check.rows.every((row) => row[3] === 'ok'), JSON.stringify(check.rows.filter((row) => row[3] !== 'ok')));
      assert.match(check.verdict, /exactly those this patch was made for/);
      assertSameFiles(await linkOutputs(page), expected);
      // "Save all" hands every file to the browser's downloads.
      await page.click('#save-all');
      const names = Object.keys(expected).sort();
      const deadline = Date.now() + 30000;
      while (fs.readdirSync(downloads).sort().join() !== names.join() && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      const saved = {};
      for (const name of fs.readdirSync(downloads)) saved[name] = fs.readFileSync(path.join(downloads, name));
      assertSameFiles(saved, expected);
      await session.detach();
    });
    await screenshot(page, 'page-after-run.png');

    if (FULL) {
      await check('later runs in the same page (warm) write the same files', async () => {
        for (let i = 0; i < 3; i++) {
          await pickFolder(page, made.game);
          const run = await waitForResult(page);
          figures.warm.push(run);
          assert.equal(run.result, 0, run.log);
          assertSameFiles(await linkOutputs(page), expected);
        }
      });

    }

    await check('upper-case names are found, and the new files are the same', async () => {
      await pickFolder(page, made.upper);
      const run = await waitForResult(page);
      assert.equal(run.result, 0, run.log);
      assert.ok((await rows(page)).rows.every((row) => row[3] === 'ok'));
      assertSameFiles(await linkOutputs(page), expected);
    });

    if (FULL) {
      await check('a run is seen part-way', async () => {
        const hold = await holdWorker(page);
        await pickFolder(page, made.game);
        await hold.paused;
        // The messages posted before the breakpoint reach the page while the worker waits.
        await page.waitForFunction(() => document.getElementById('bar').value > 0, WAIT);
        const during = await page.evaluate(() => ({
          status: document.getElementById('status').textContent,
          result: document.getElementById('result').hidden,
        }));
        await screenshot(page, 'page-during-run.png');
        await hold.release();
        assert.notEqual(during.status, 'Done');
        assert.ok(during.result, 'the result shows before the run is over');
        assert.equal((await waitForResult(page)).result, 0);
      });

      // Each wrong folder: the states of its rows that are not ok, whether "Patch anyway" is
      // offered, and the end of the log once it has been pressed.
      const wrong = [
        { name: 'missing', folder: made.missing, states: { 'orvex2.exe': 'missing' }, anyway: false },
        {
          name: 'another version',
          folder: made.other,
          states: { 'tuner.exe': 'another version' },
          anyway: true,
          log: /Error patching file\(s\):\ntuner\.exe\n[^]*1 file\(s\) affected\.\n$/,
        // The job could not rebuild tuner_e.exe: the check of the new files says so.
        english: /the English files are incomplete or damaged \(1 damaged\)/,
        },
      ];
      for (const folder of wrong) {
        await check(`a folder with a file ${folder.name}: its rows, then ${folder.anyway ? 'Patch anyway' : 'no run'}`, async () => {
          const logBefore = await page.evaluate(() => document.getElementById('log').textContent);
          await pickFolder(page, folder.folder);
          const check = await rows(page);
          const states = Object.fromEntries(check.rows.filter((row) => row[3] !== 'ok').map((row) => [row[0], row[3]]));
          assert.deepEqual(states, folder.states);
          assert.match(check.verdict, /not those this patch was made for/);
          assert.ok(check.advice.length > 0);
          assert.equal(check.anyway, folder.anyway);
          await screenshot(page, `page-check-${folder.name.replace(/ /g, '-')}.png`);
          if (!folder.anyway) {
            await new Promise((resolve) => setTimeout(resolve, 300));
            const logAfter = await page.evaluate(() => document.getElementById('log').textContent);
            assert.equal(logAfter, logBefore, 'the job ran on a folder with missing files');
            return;
          }
          assert.equal(await page.evaluate(() => document.getElementById('result').hidden), true);
          await page.click('#anyway');
          const run = await waitForResult(page);
          assert.equal(run.result, 1);
          assert.match(run.log, folder.log);
        assert.match(run.english, folder.english);
        });
      }

      await check('a folder too large to hold is refused before anything is read', async () => {
        await pickFolder(page, made.huge);
        await page.waitForFunction(() => !document.getElementById('problem').hidden, WAIT);
        const text = await page.evaluate(() => document.getElementById('problem').textContent);
        assert.match(text, /more than/);
        assert.equal(await page.evaluate(() => document.getElementById('check').hidden), true);
      });
    }

    await check('no run made a request', async () => {
      assert.deepEqual(requests.slice(loadRequests), []);
      assert.deepEqual(errors, []);
    });
    await page.close();

    // The writing path. The folder picker cannot be answered in a headless browser: it rejects
    // at once. A folder of the origin's private file system is the same kind of handle, so the
    // page's own picker call is pointed at one, and everything after it runs as for a folder
    // the player picked.
    await check('a folder the page writes into: the new files written, the game\'s own untouched', async () => {
      const { page: writer, requests: writerRequests } = await openPage(browser, url);
      const loaded = writerRequests.length;
      await writer.evaluate(async () => {
        const root = await navigator.storage.getDirectory();
        await root.removeEntry('game', { recursive: true }).catch(() => {});
        const input = document.createElement('input');
        input.type = 'file';
        input.multiple = true;
        input.id = 'opfs-fill';
        document.body.append(input);
      });
      const session = await writer.createCDPSession();
      const { root } = await session.send('DOM.getDocument');
      const { nodeId } = await session.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#opfs-fill' });
      await session.send('DOM.setFileInputFiles', {
        nodeId,
        files: filesOf(ORIGINAL).map((name) => path.join(ORIGINAL, name)),
      });
      await session.detach();
      await writer.evaluate(async () => {
        const input = document.getElementById('opfs-fill');
        const game = await (await navigator.storage.getDirectory()).getDirectoryHandle('game', { create: true });
        for (const file of input.files) {
          const writable = await (await game.getFileHandle(file.name, { create: true })).createWritable();
          await writable.write(file);
          await writable.close();
        }
        // A new file of an earlier run, in other letters: replaced, not kept beside the new one.
        const stale = await (await game.getFileHandle('ORVEX2E.DAT', { create: true })).createWritable();
        await stale.write('from an earlier run');
        await stale.close();
        input.remove();
        window.showDirectoryPicker = async () => game;
      });
      await writer.click('#choose');
      const run = await waitForResult(writer);
      assert.equal(run.result, 0, run.log);
      const encoded = await writer.evaluate(async () => {
        const game = await (await navigator.storage.getDirectory()).getDirectoryHandle('game');
        const files = {};
        for await (const [name, handle] of game.entries()) {
          const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
          let text = '';
          for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
          files[name] = btoa(text);
        }
        return files;
      });
      const written = decode(encoded);
      const original = {};
      for (const name of filesOf(ORIGINAL)) original[name] = fs.readFileSync(path.join(ORIGINAL, name));
      const wanted = Object.assign({}, original, expected);
      wanted['ORVEX2E.DAT'] = wanted['orvex2e.dat'];
      delete wanted['orvex2e.dat'];
      assertSameFiles(written, wanted);
      assert.deepEqual(writerRequests.slice(loaded), []);
      await writer.close();
    });

    if (FULL) {
      await check('the first run of two more fresh pages (cold) writes the same files', async () => {
        for (let i = 0; i < 2; i++) {
          const fresh = await openPage(browser, url);
          const loaded = fresh.requests.length;
          await pickFolder(fresh.page, made.game);
          const run = await waitForResult(fresh.page);
          figures.cold.push(run);
          assert.equal(run.result, 0, run.log);
          assertSameFiles(await linkOutputs(fresh.page), expected);
          assert.deepEqual(fresh.requests.slice(loaded), []);
          await fresh.page.close();
        }
      });

      // What the page says where it cannot run.
      const refusals = [
        { name: 'opened as a file', url: 'file://' + path.join(PAGE_DIR, 'index.html'), text: /https:\/\/[^]*localhost/ },
        {
          name: 'without WebAssembly',
          url,
          before: () => { delete window.WebAssembly; },
          text: /needs WebAssembly and Web Workers/,
        },
      ];
      // Firefox and Safari have no folder picker: the page reads the folder and offers downloads.
      await check('without the File System Access API: only the directory input, and downloads', async () => {
        const other = await browser.newPage();
        await other.evaluateOnNewDocument(() => { delete window.showDirectoryPicker; });
        await other.goto(url);
        await other.waitForFunction(() => document.getElementById('status').textContent === 'Ready', WAIT);
        const shown = await other.evaluate(() => ({
          picker: !document.getElementById('write-choice').hidden,
          note: !document.getElementById('download-note').hidden,
          label: document.getElementById('read-label').textContent,
        }));
        assert.deepEqual(shown, { picker: false, note: true, label: 'Choose the game folder:' });
        await pickFolder(other, made.game);
        assert.equal((await waitForResult(other)).result, 0);
        assertSameFiles(await linkOutputs(other), expected);
        await other.close();
      });

      for (const refusal of refusals) {
        await check(`the page says what it needs: ${refusal.name}`, async () => {
          const other = await browser.newPage();
          if (refusal.before) await other.evaluateOnNewDocument(refusal.before);
          await other.goto(refusal.url);
          await other.waitForFunction(() => !document.getElementById('problem').hidden, WAIT);
          assert.match(await other.evaluate(() => document.getElementById('problem').textContent), refusal.text);
          await other.close();
        });
      }
    }
  } finally {
    await browser.close();
    server.close();
  }

  // The goals, measured here side by side and printed, not asserted.
  if (FULL) printFigures(natives, figures);
  const failed = results.filter((result) => !result.ok).length;
  console.log(`${results.length - failed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}

function printFigures(natives, figures) {
  for (let i = 4; i <= 6; i++) natives.push(nativeRun(path.join(WORK, `native-${i}`)));
  const nativeMs = median(natives.map((run) => run.ms));
  const list = (values) => values.map((value) => value.toFixed(0)).join(', ');
  console.log('');
  console.log(`native qmpatch, one thread: median ${nativeMs.toFixed(0)} ms (${list(natives.map((run) => run.ms))})`);
  for (const [kind, goal] of [['cold', 3], ['warm', 2]]) {
    const runs = figures[kind];
    if (runs.length === 0) continue;
    const job = median(runs.map((run) => run.jobMs));
    const picked = median(runs.map((run) => run.pickedMs));
    console.log(`page, job alone, ${kind}: median ${job.toFixed(0)} ms = ${(job / nativeMs).toFixed(2)} x native ` +
      `(goal <= ${goal}) (${list(runs.map((run) => run.jobMs))}); picking to last output: median ` +
      `${picked.toFixed(0)} ms (${list(runs.map((run) => run.pickedMs))})`);
  }
  const wasm = fs.readFileSync(path.join(PAGE_DIR, 'qmpage.wasm'));
  const sections = wasmSections(wasm);
  const payload = args.payload ? fs.statSync(args.payload).size : 0;
  console.log(`qmpage.wasm: ${wasm.length} bytes, ${wasm.length - payload} besides the ${payload} of ` +
    `payload.bin (goal <= 150 KB); its code ${sections.code} bytes, its data ${sections.data}`);
}

main().catch((error) => {
  console.log(`FAIL  ${error && error.stack ? error.stack : error}`);
  console.log(`${results.filter((result) => result.ok).length} passed, ${results.filter((result) => !result.ok).length + 1} failed`);
  process.exitCode = 1;
});

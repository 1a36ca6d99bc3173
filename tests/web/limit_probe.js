// How large a game folder the web page can hold: the sample's folder with its archive grown by
// members of 128 MB of random bytes (which the job copies as members it does not know), patched
// in a fresh page each in headless Chromium through the directory input and its downloads, with
// the page's own limit lifted. Prints, per size, whether the run finished and how long it took.
// A measurement behind the limit in page.js, not a test: run it by hand.
//   node limit_probe.js --page DIR --sample DIR --qmarc FILE --deps DIR --work DIR
//                       [--members 6,8,10,12,14,15]
'use strict';

const childProcess = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const puppeteer = require(path.join(path.resolve(args.deps), 'node_modules', 'puppeteer-core'));
const WORK = path.resolve(args.work);
const ORIGINAL = path.join(path.resolve(args.sample), 'original');
const MEMBER = 128 * 1024 * 1024;

// The page with its limit lifted to all that wasm32 addresses.
function liftedPage() {
  const page = path.join(WORK, 'page');
  fs.rmSync(page, { recursive: true, force: true });
  fs.cpSync(path.resolve(args.page), page, { recursive: true });
  const script = path.join(page, 'page.js');
  fs.writeFileSync(script, fs.readFileSync(script, 'utf8')
    .replace(/const MAX_GAME_BYTES = [^;]+;/, 'const MAX_GAME_BYTES = 4 * 1024 * 1024 * 1024;'));
  return page;
}

// A game folder whose archive holds the sample's members and count more of MEMBER bytes.
function grownFolder(count) {
  const folder = path.join(WORK, `game-${count}`);
  const members = path.join(WORK, 'members');
  fs.rmSync(members, { recursive: true, force: true });
  childProcess.execFileSync(args.qmarc, ['extract', path.join(ORIGINAL, 'orvex2.dat'), members]);
  const random = path.join(WORK, 'random.bin');
  if (!fs.existsSync(random)) fs.writeFileSync(random, require('node:crypto').randomBytes(MEMBER));
  for (let i = 0; i < count; i++) fs.linkSync(random, path.join(members, `zz_extra_${i}.bin`));
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder);
  for (const name of ['tuner.exe', 'orvex2.exe']) fs.copyFileSync(path.join(ORIGINAL, name), path.join(folder, name));
  childProcess.execFileSync(args.qmarc, ['create', path.join(folder, 'orvex2.dat'), members]);
  fs.rmSync(members, { recursive: true, force: true });
  return folder;
}

function serve(dir) {
  const types = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://localhost').pathname.slice(1) || 'index.html';
    const file = path.join(dir, path.basename(name));
    if (!fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () =>
    resolve({ server, url: `http://127.0.0.1:${server.address().port}/` })));
}

async function probe(browser, url, folder) {
  const page = await browser.newPage();
  let crashed = '';
  page.on('error', (error) => { crashed = String(error); });
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready', { timeout: 60000 });
  const session = await page.createCDPSession();
  const { root } = await session.send('DOM.getDocument');
  const { nodeId } = await session.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#folder' });
  const started = Date.now();
  await session.send('DOM.setFileInputFiles', { nodeId, files: [folder] });
  const ended = () => {
    const summary = document.getElementById('summary');
    const problem = document.getElementById('problem');
    if (!document.getElementById('anyway').hidden) document.getElementById('anyway').click();
    if (summary.dataset.result !== undefined) return 'result ' + summary.dataset.result;
    if (!problem.hidden) return problem.textContent;
    return false;
  };
  let outcome;
  try {
    outcome = await (await page.waitForFunction(ended, { timeout: 600000, polling: 500 })).jsonValue();
  } catch (error) {
    outcome = crashed || String(error);
  }
  const sizes = await page.evaluate(() => Array.from(document.querySelectorAll('#outputs li'), (li) => li.textContent))
    .catch(() => []);
  await page.close().catch(() => {});
  return { outcome, seconds: (Date.now() - started) / 1000, sizes };
}

async function main() {
  fs.mkdirSync(WORK, { recursive: true });
  const { server, url } = await serve(liftedPage());
  const launch = ['--headless=new', '--disable-gpu', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) launch.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args: launch });
  try {
    for (const count of (args.members || '6,8,10,12,14,15').split(',').map(Number)) {
      const folder = grownFolder(count);
      const bytes = fs.readdirSync(folder).reduce((sum, name) => sum + fs.statSync(path.join(folder, name)).size, 0);
      const { outcome, seconds, sizes } = await probe(browser, url, folder);
      console.log(`${(bytes / 2 ** 20).toFixed(0)} MiB of game files: ${outcome} after ${seconds.toFixed(1)} s; ${sizes.join('; ')}`);
      fs.rmSync(folder, { recursive: true, force: true });
    }
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});

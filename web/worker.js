// The page's worker: holds the game's files in the module's in-memory file system, runs the
// check and the patch job of the core there, and hands the new files back. Loads its module
// once, at the page's start; from then on nothing it does makes a request.
'use strict';

importScripts('qmpage.js');

const GAME = '/game';
// A link into a folder that nobody may enter: what the core sees of a file the browser could
// not read. Looking at it fails with "permission denied", as it does for such a file on disk.
const LOCKED = '/locked';
// The bar moves in steps of this many thousandths at least, so that a run posts a few hundred
// messages however many bytes it writes.
const BAR_STEPS = 1000;

const names = { inputs: [], outputs: [] };
// What the check collects for the page.
let check = null;
// The bar's range and the last step posted.
let barTotal = 0;
let barStep = -1;
let log = new TextDecoder();

const hooks = {
  onName(output, name) {
    (output ? names.outputs : names.inputs).push(name);
  },
  onRow(name, expected, found, state) {
    check.rows.push({ name, expected, found, state });
  },
  onRefused(line) {
    check.refused.push(line);
  },
  onVerdict(verdict, missing, unreadable, differing) {
    Object.assign(check, { verdict, missing, unreadable, differing });
  },
  onLog(bytes) {
    postMessage({ type: 'log', text: log.decode(bytes, { stream: true }) });
  },
  onStatus(text) {
    barTotal = 0;
    barStep = -1;
    postMessage({ type: 'status', text });
  },
  onBegin(total) {
    barTotal = total;
    barStep = 0;
    postMessage({ type: 'begin', total });
  },
  onAdvance(done) {
    if (barTotal === 0) return;
    const step = Math.floor((Math.min(done, barTotal) * BAR_STEPS) / barTotal);
    if (step === barStep) return;
    barStep = step;
    postMessage({ type: 'advance', done });
  },
  // The runtime's own messages (the core prints nothing) are for the browser's console, not the
  // player's log.
  print(text) {
    console.log(text);
  },
  printErr(text) {
    console.warn(text);
  },
};

let module = null;
const loading = createPageModule(hooks).then(
  (loaded) => {
    module = loaded;
    module.FS.mkdir(GAME);
    module.FS.mkdir(LOCKED, 0);
    module.FS.chdir(GAME);
    if (!module._page_names()) throw new Error('out of memory');
    postMessage({
      type: 'ready',
      about: module.UTF8ToString(module._page_about_text()),
      inputs: names.inputs,
      outputs: names.outputs,
    });
  },
  (error) => postMessage({ type: 'failed', message: String(error) })
);

// Empties the game folder of the in-memory file system, so that its memory can go.
function clearGame() {
  const FS = module.FS;
  for (const name of FS.readdir(GAME)) {
    if (name !== '.' && name !== '..') FS.unlink(GAME + '/' + name);
  }
}

// Copies the picked files in under the names the job reads; a file that cannot be read
// becomes a link to a place that cannot be looked at.
async function load(files) {
  clearGame();
  for (const { name, file, unreadable } of files) {
    let bytes = null;
    if (file && !unreadable) {
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (error) {
        bytes = null;
      }
    }
    if (bytes) module.FS.writeFile(name, bytes, { canOwn: true });
    else if (file || unreadable) module.FS.symlink(LOCKED + '/' + name, name);
  }
}

function runCheck() {
  check = { rows: [], refused: [], verdict: '', missing: 0, unreadable: 0, differing: 0 };
  const result = module._page_check();
  postMessage(Object.assign({ type: 'checked', result }, check));
}

// The job, timed alone, then each new file it wrote, handed over without a copy.
function runJob() {
  log = new TextDecoder();
  const started = performance.now();
  const result = module._page_run();
  const jobMs = performance.now() - started;
  const tail = log.decode();
  if (tail) postMessage({ type: 'log', text: tail });
  // The check's second verdict, on what the job wrote.
  check = { rows: [], refused: [], verdict: '', missing: 0, unreadable: 0, differing: 0 };
  const englishResult = module._page_check_english();
  const english = { result: englishResult, rows: check.rows, verdict: check.verdict };
  const outputs = [];
  for (const name of names.outputs) {
    const found = module.FS.analyzePath(GAME + '/' + name);
    if (!found.exists || !module.FS.isFile(found.object.mode)) continue;
    const node = found.object;
    const bytes = node.contents ? node.contents.subarray(0, node.usedBytes) : new Uint8Array(0);
    outputs.push({ name, bytes });
  }
  postMessage(
    { type: 'done', result, jobMs, outputs, english },
    outputs.map((output) => output.bytes.buffer)
  );
  clearGame();
}

onmessage = async (event) => {
  const message = event.data;
  await loading;
  if (!module) return;
  try {
    if (message.type === 'check') {
      await load(message.files);
      runCheck();
    } else if (message.type === 'run') {
      runJob();
    } else if (message.type === 'clear') {
      clearGame();
    }
  } catch (error) {
    // Memory that the browser would not give is the one failure expected here.
    try {
      clearGame();
    } catch (ignored) {
      // The folder is emptied again before the next check.
    }
    postMessage({ type: 'error', message: String(error && error.message ? error.message : error) });
  }
};

// The page: the player picks the game folder, the worker checks the game's files and runs the
// patch job of the installer on them, and the new files go into the folder (where the browser
// can write into a picked folder) or to the player as downloads. Nothing leaves the browser.
'use strict';

// The most bytes of game files that a run takes in. The worker holds the game's files and the
// new ones in its memory at once, and the job its largest file or member beside them; a new
// archive of 2 GiB or more can no longer be handed from the worker to the page (nor does the
// archive format reach that far). Measured in Chromium: 1805 MiB of game files patched, 1933
// MiB not (tests/web/limit_probe.js; the README has the figures).
const MAX_GAME_BYTES = 1792 * 1024 * 1024;

const $ = (id) => document.getElementById(id);

const state = {
  worker: null,
  inputs: [], // the names the job reads, in its order
  outputs: [], // the names it writes
  busy: false,
  // The folder picked last: a folder handle to write into, or null for downloads.
  folder: null,
  folderName: '',
  pickedAt: 0,
  links: [], // the download links' object URLs, revoked when the next run starts
  // Checks shown and runs finished so far, on the page for whoever waits for the next one.
  checks: 0,
  runs: 0,
};

// The texts, each in one place.
const TEXT = {
  file: 'This page cannot run when opened as a file. Put its folder on a web server and open it ' +
    'over https:// (or http://localhost for a copy on your own computer): browsers run the ' +
    'patcher only on such pages.',
  secure: 'This page needs a secure connection: open it over https:// (or from localhost).',
  browser: 'This browser cannot run the patcher: it needs WebAssembly and Web Workers, which ' +
    'every current version of Firefox, Chrome, Edge and Safari has.',
  loadFailed: 'The patcher could not be loaded: ',
  tooLarge: (bytes) => `The game's files in this folder hold ${megabytes(bytes)}, more than ` +
    `the ${megabytes(MAX_GAME_BYTES)} that this page can hold in the browser's memory. ` +
    'Patch this game with the Windows installer or the Linux program instead.',
  stop: 'Some of the game\'s files are missing or cannot be read, so nothing was patched. ' +
    'Choose the game folder itself, the one that holds the files listed above.',
  differ: 'Some of the game\'s files are not those this patch was made for. "another version" ' +
    'means another release of the game or a file that another patch or mod has changed; ' +
    '"damaged" means a member of the archive that cannot be unpacked; "unexpected" a member ' +
    'that this release of the game does not have. Patching anyway rebuilds what matches and ' +
    'lists each file that failed in the log, as the installer does; the game\'s own files are ' +
    'never changed.',
  running: 'Patching...',
};

function megabytes(bytes) {
  return `${Math.round(bytes / (1024 * 1024))} MB`;
}

function show(element, visible) {
  element.hidden = !visible;
}

function problem(text) {
  const box = $('problem');
  box.textContent = text;
  show(box, true);
}

function appendLog(text) {
  const log = $('log');
  log.textContent += text;
  log.scrollTop = log.scrollHeight;
}

function setBusy(busy) {
  state.busy = busy;
  $('choose').disabled = busy;
  $('folder').disabled = busy;
  $('anyway').disabled = busy;
  document.body.classList.toggle('busy', busy);
}

// --- Starting: what the browser must offer, then the worker.

function start() {
  if (location.protocol === 'file:') return problem(TEXT.file);
  if (!window.isSecureContext) return problem(TEXT.secure);
  if (typeof WebAssembly !== 'object' || typeof Worker !== 'function') {
    return problem(TEXT.browser);
  }
  // Without the File System Access API the folder is read and the new files downloaded.
  const canWrite = typeof window.showDirectoryPicker === 'function';
  show($('write-choice'), canWrite);
  $('read-label').textContent = canWrite ?
    'Or read the folder and download the new files:' :
    'Choose the game folder:';
  show($('download-note'), !canWrite);

  setBusy(true);
  $('status').textContent = 'Loading...';
  try {
    state.worker = new Worker('worker.js');
  } catch (error) {
    return problem(TEXT.loadFailed + error.message);
  }
  state.worker.onmessage = (event) => onWorker(event.data);
  state.worker.onerror = (event) => {
    event.preventDefault();
    problem(TEXT.loadFailed + (event.message || 'the worker stopped'));
    setBusy(true);
  };
  $('choose').addEventListener('click', chooseFolder);
  $('folder').addEventListener('change', readFolder);
  $('anyway').addEventListener('click', () => runJob());
  $('save-all').addEventListener('click', saveAll);
  $('all-rows').addEventListener('click', () => {
    $('rows-table').classList.remove('problems-only');
    show($('rows-table'), true);
    show($('all-rows'), false);
  });
}

// --- Picking the folder.

// The game files among entries (name and value pairs): for each name the job reads, the
// entry of that name, or else one whose name differs only in letter case.
function findGameFiles(entries) {
  const exact = new Map();
  const folded = new Map();
  for (const [name, value] of entries) {
    exact.set(name, value);
    const key = name.toLowerCase();
    // Of several names that fold alike, the first in code point order, whatever the listing's.
    if (!folded.has(key) || name < folded.get(key)[0]) folded.set(key, [name, value]);
  }
  return state.inputs.map((name) => {
    if (exact.has(name)) return { name, found: name, value: exact.get(name) };
    const match = folded.get(name.toLowerCase());
    return match ? { name, found: match[0], value: match[1] } : { name, found: null, value: null };
  });
}

// The directory input: the files at the top of the picked folder.
function readFolder() {
  const input = $('folder');
  const files = Array.from(input.files);
  // An empty folder too: its check shows every game file missing.
  if (state.busy) return;
  state.pickedAt = performance.now();
  const top = [];
  let folderName = '';
  for (const file of files) {
    const parts = (file.webkitRelativePath || file.name).split('/');
    if (parts.length > 2) continue;
    if (parts.length === 2) folderName = parts[0];
    top.push([parts[parts.length - 1], file]);
  }
  state.folder = null;
  state.folderName = folderName;
  const game = findGameFiles(top).map((entry) => ({
    name: entry.name,
    file: entry.value,
    unreadable: false,
  }));
  // The same folder picked again is a change too.
  input.value = '';
  checkFolder(game);
}

// The File System Access API: a folder to write into.
async function chooseFolder() {
  if (state.busy) return;
  let folder;
  try {
    folder = await window.showDirectoryPicker({ id: 'game-folder', mode: 'readwrite' });
  } catch (error) {
    if (error.name !== 'AbortError') problem(`The folder could not be opened: ${error.message}`);
    return;
  }
  await useFolder(folder);
}

async function folderEntries(folder) {
  const entries = [];
  for await (const [name, handle] of folder.entries()) entries.push([name, handle]);
  return entries;
}

async function useFolder(folder) {
  state.pickedAt = performance.now();
  setBusy(true);
  try {
    const entries = (await folderEntries(folder)).filter(([, handle]) => handle.kind === 'file');
    const game = [];
    for (const entry of findGameFiles(entries)) {
      let file = null;
      let unreadable = false;
      if (entry.value) {
        try {
          file = await entry.value.getFile();
        } catch (error) {
          unreadable = true;
        }
      }
      game.push({ name: entry.name, file, unreadable });
    }
    state.folder = folder;
    state.folderName = folder.name;
    setBusy(false);
    checkFolder(game);
  } catch (error) {
    setBusy(false);
    problem(`The folder could not be read: ${error.message}`);
  }
}

// --- The check.

function checkFolder(game) {
  resetRun();
  const total = game.reduce((sum, entry) => sum + (entry.file ? entry.file.size : 0), 0);
  if (total > MAX_GAME_BYTES) {
    problem(TEXT.tooLarge(total));
    return;
  }
  show($('problem'), false);
  setBusy(true);
  $('status').textContent = 'Checking the game\'s files...';
  const files = game.map(({ name, file, unreadable }) => ({ name, file, unreadable }));
  state.worker.postMessage({ type: 'check', files });
}

function resetRun() {
  for (const url of state.links) URL.revokeObjectURL(url);
  state.links = [];
  $('rows').replaceChildren();
  $('refused').replaceChildren();
  $('verdict').textContent = '';
  $('advice').textContent = '';
  $('outputs').replaceChildren();
  $('summary').textContent = '';
  $('summary').className = '';
  delete $('summary').dataset.jobMs;
  delete $('summary').dataset.result;
  show($('check'), false);
  show($('anyway'), false);
  show($('result'), false);
  show($('save-all'), false);
  $('bar').value = 0;
  $('bar').max = 1;
}

function showCheck(check) {
  const body = $('rows');
  for (const row of check.rows) {
    const tr = document.createElement('tr');
    for (const text of [row.name, row.expected, row.found, row.state]) {
      const td = document.createElement('td');
      td.textContent = text;
      tr.append(td);
    }
    tr.className = 'state-' + row.state.replace(/ /g, '-');
    body.append(tr);
  }
  for (const line of check.refused) {
    const li = document.createElement('li');
    li.textContent = line;
    $('refused').append(li);
  }
  $('verdict').textContent = 'Verdict: ' + check.verdict;
  $('verdict').className = check.result === 0 ? 'good' : 'bad';
  // A large archive has many rows: the table shows only those that are not ok at first.
  const problems = check.rows.filter((row) => row.state !== 'ok').length;
  $('rows-table').classList.add('problems-only');
  show($('rows-table'), problems > 0);
  $('all-rows').textContent = `Show all ${check.rows.length} rows`;
  show($('all-rows'), problems < check.rows.length);
  show($('check'), true);
  $('check').dataset.checks = String(++state.checks);

  if (check.missing > 0 || check.unreadable > 0) {
    $('advice').textContent = TEXT.stop;
    $('status').textContent = 'Ready';
    setBusy(false);
    return;
  }
  if (check.differing > 0) {
    $('advice').textContent = TEXT.differ;
    show($('anyway'), true);
    $('status').textContent = 'Ready';
    setBusy(false);
    return;
  }
  runJob();
}

// --- The run.

function runJob() {
  setBusy(true);
  show($('anyway'), false);
  state.worker.postMessage({ type: 'run' });
}

function onWorker(message) {
  switch (message.type) {
    case 'ready':
      state.inputs = message.inputs;
      state.outputs = message.outputs;
      appendLog(message.about);
      $('title').textContent = message.about.split('\n')[0];
      document.title = $('title').textContent;
      $('reads').textContent = state.inputs.join(', ');
      $('writes').textContent = state.outputs.join(', ');
      $('save-all').textContent = `Save all ${state.outputs.length}`;
      $('status').textContent = 'Ready';
      setBusy(false);
      break;
    case 'failed':
      problem(TEXT.loadFailed + message.message);
      break;
    case 'checked':
      showCheck(message);
      break;
    case 'log':
      appendLog(message.text);
      break;
    case 'status':
      $('status').textContent = message.text;
      $('bar').value = 0;
      break;
    case 'begin':
      $('bar').value = 0;
      $('bar').max = Math.max(message.total, 1);
      break;
    case 'advance':
      $('bar').value = message.done;
      break;
    case 'done':
      finish(message);
      break;
    case 'error':
      problem(`The patcher stopped: ${message.message}`);
      $('status').textContent = 'Ready';
      setBusy(false);
      break;
  }
}

// The new files: into the picked folder, or offered for download.
async function finish(message) {
  const written = [];
  const failed = [];
  if (state.folder) {
    for (const output of message.outputs) {
      try {
        const name = await writeOutput(state.folder, output);
        written.push({ name, size: output.bytes.length });
      } catch (error) {
        failed.push(`${output.name}: ${error.message}`);
      }
    }
  } else {
    for (const output of message.outputs) {
      const url = URL.createObjectURL(new Blob([output.bytes], { type: 'application/octet-stream' }));
      state.links.push(url);
      written.push({ name: output.name, size: output.bytes.length, url });
    }
  }
  showResult(message, written, failed);
  setBusy(false);
}

// Writes one new file into the folder: over a file of that name in any letter case (a new
// file of an earlier run), never over one of the game's own.
async function writeOutput(folder, output) {
  const inputs = new Set(state.inputs.map((name) => name.toLowerCase()));
  if (inputs.has(output.name.toLowerCase())) throw new Error('it is one of the game\'s own files');
  let name = output.name;
  for (const [existing, handle] of await folderEntries(folder)) {
    if (existing !== name && existing.toLowerCase() === name.toLowerCase() && handle.kind === 'file') {
      name = existing;
      break;
    }
  }
  const handle = await folder.getFileHandle(name, { create: true });
  const writable = await handle.createWritable();
  try {
    await writable.write(output.bytes);
    await writable.close();
  } catch (error) {
    await writable.abort().catch(() => {});
    throw error;
  }
  return name;
}

function showResult(message, written, failed) {
  const list = $('outputs');
  for (const file of written) {
    const li = document.createElement('li');
    if (file.url) {
      const link = document.createElement('a');
      link.href = file.url;
      link.download = file.name;
      link.textContent = file.name;
      li.append(link, ` (${file.size} bytes)`);
    } else {
      li.textContent = `${file.name} (${file.size} bytes) written`;
    }
    list.append(li);
  }
  for (const line of failed) {
    const li = document.createElement('li');
    li.className = 'bad';
    li.textContent = `not written: ${line}`;
    list.append(li);
  }
  const seconds = (message.jobMs / 1000).toFixed(2);
  const where = state.folder ?
    `into the folder ${state.folderName}` :
    'below: save each of them into the game folder, beside the game\'s own files';
  const summary = $('summary');
  if (message.result === 0 && failed.length === 0) {
    summary.textContent = `Patch successful! The new files are ${where}. (The patch took ${seconds} s.)`;
    summary.className = 'good';
  } else {
    summary.textContent = 'The patch had failures: the log above lists the files. ' +
      (written.length ? `The files it made are ${where}.` : 'No file was made.');
    summary.className = 'bad';
  }
  summary.dataset.result = String(failed.length ? 1 : message.result);
  summary.dataset.jobMs = String(message.jobMs);
  summary.dataset.pickedMs = String(performance.now() - state.pickedAt);
  summary.dataset.runs = String(++state.runs);
  // The check's second verdict, on the new files as the job wrote them.
  const english = $('english-verdict');
  english.textContent = 'Verdict on the new files: ' + message.english.verdict;
  english.className = message.english.result === 0 ? 'good' : 'bad';
  const englishRows = $('english-rows');
  englishRows.replaceChildren();
  for (const row of message.english.rows) {
    const li = document.createElement('li');
    li.textContent = `${row.name}: ${row.state} (expected ${row.expected}, found ${row.found})`;
    englishRows.append(li);
  }
  show($('save-all'), !state.folder && written.length > 0);
  show($('result'), true);
}

// Each link in turn: browsers take one download at a time from a click.
function saveAll() {
  const links = Array.from($('outputs').querySelectorAll('a[download]'));
  links.forEach((link, i) => setTimeout(() => link.click(), i * 250));
}

start();

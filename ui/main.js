// Kestrun page script: the job list, the run panel and the three dialogs.
// Talks to the shell only through the bridge that the shell places in
// `__SHELL__` before this script runs. User data always enters the page as
// text (textContent); markup is built only from fixed texts and numbers.

const invoke = __SHELL__.core.invoke.bind(__SHELL__.core);
const listen = __SHELL__.event.listen.bind(__SHELL__.event);
const dialogApi = __SHELL__.dialog;
const openerApi = __SHELL__.opener;

// The run shown in the run panel: { job, reportPath, going }, or null before
// the first. `going` is the one record of whether that run is still under
// way: every Verify now button, also on a card built meanwhile, is disabled
// while it is, so no job is started twice at once.
let currentRun = null;
// The stored name of the job whose schedule dialog was opened last.
let scheduleJobName = null;

const runGoing = () => currentRun !== null && currentRun.going;

const $ = (id) => document.getElementById(id);

function fmtWhen(unix) {
  return new Date(unix * 1000).toLocaleString();
}

function show(el, on = true) {
  if (on) el.removeAttribute('hidden');
  else el.setAttribute('hidden', '');
}

function openDialog(id) {
  $(id).showModal();
  pageMoved();
}

// Shows a dialog's error box; the dialog grows, so its buttons move.
function showError(id, err) {
  const box = $(id);
  box.textContent = String(err);
  show(box);
  pageMoved();
}

function driftTotal(c) {
  return c.missing + c.extra + c.modified + c.unreadable;
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// What a button stands for: a card's buttons keep their meaning (action and
// job) when the list is built anew; any other button is itself.
const buttonMeaning = new WeakMap();
const meaningOf = (b) => (b === null ? null : buttonMeaning.get(b) || b);

function button(className, text, onClick, meaning) {
  const b = el('button', className, text);
  b.type = 'button';
  b.addEventListener('click', onClick);
  if (meaning) buttonMeaning.set(b, meaning);
  return b;
}

function showRunGoing() {
  for (const b of document.querySelectorAll('.act-run')) b.disabled = runGoing();
}

function buildCard(job) {
  const card = el('div', 'job');

  const name = el('div', 'name', job.name);
  if (job.deep === true) name.appendChild(el('span', 'chip', 'deep'));
  card.appendChild(name);

  card.appendChild(el('div', 'paths', job.source + '  \u2192  ' + job.backup));

  const status = el('div', 'status na', 'no runs yet');
  card.appendChild(status);

  const actions = el('div', 'actions');
  const cardButton = (kind, className, text, onClick) =>
    actions.appendChild(button(`btn ${className} act-${kind}`, text, onClick, `${kind}\n${job.name}`));
  cardButton('run', 'btn-primary', 'Verify now', () => startRun(job.name)).disabled = runGoing();
  cardButton('history', 'btn-ghost', 'History', () => showHistory(job.name).catch(tell));
  cardButton('schedule', 'btn-ghost', 'Schedule…', () => {
    scheduleJobName = job.name;
    $('schedule-job-name').textContent = job.name;
    show($('schedule-error'), false);
    openDialog('schedule-dialog');
  });
  cardButton('remove', 'btn-ghost btn-danger', 'Remove', () => removeJob(card, job.name));
  card.appendChild(actions);

  invoke('job_history', { name: job.name }).then((runs) => {
    if (!Array.isArray(runs) || runs.length === 0) return;
    const last = runs[0];
    const drift = driftTotal(last.counts);
    status.className = drift === 0 ? 'status ok' : 'status bad';
    status.textContent = (drift === 0 ? '✓ verified clean' : `✗ ${drift} drifted file(s)`) +
      ` — last run ${fmtWhen(last.started_unix)}`;
    pageMoved();
  }, (err) => {
    status.className = 'status bad';
    status.textContent = String(err);
    pageMoved();
  });

  return card;
}

// The native message box; it covers the page, which the pointer then meets
// again wherever the user left it.
function say(text) {
  alert(text);
  pageMoved({ anchorLater: true });
}

// A failure the page has no place of its own for goes to the message box.
function tell(err) {
  say(String(err));
}

// Rebuilds the list; a failure is told (unless it is the text told just
// before) and leaves the list as it was. Resolves with whether the list was
// rebuilt.
async function refreshJobs(told = null) {
  let jobs;
  try {
    jobs = await invoke('list_jobs');
  } catch (err) {
    if (String(err) !== told) tell(err);
    return false;
  }
  const list = $('jobs-list');
  // Build every card first so that the list changes in one step.
  const cards = jobs.map(buildCard);
  list.replaceChildren(...cards);
  show($('jobs-empty'), jobs.length === 0);
  pageMoved();
  return true;
}

// Removes a job; the focus then rests on the Remove of the card that took its
// place (or of the one before it), or on + New job when none is left.
async function removeJob(card, name) {
  const place = [...$('jobs-list').children].indexOf(card);
  let told = null;
  try {
    await invoke('remove_job', { name });
  } catch (err) {
    // The job may be gone already (removed in another window, or from
    // jobs.json): the list is built anew too, so its card does not stay.
    told = String(err);
    tell(told);
  }
  if (!(await refreshJobs(told))) return;
  const removes = document.querySelectorAll('#jobs-list .act-remove');
  const next = removes.length === 0 ? $('new-job-btn') : removes[Math.min(Math.max(place, 0), removes.length - 1)];
  next.focus();
}

async function startRun(name) {
  currentRun = { job: name, reportPath: null, going: true };
  $('run-title').textContent = `Verifying “${name}”…`;
  renderStats({ files_compared: 0, files_ok: 0, missing: 0, modified: 0, extra: 0, unreadable: 0 });
  show($('run-result'), false);
  show($('run-spinner'));
  const panel = $('run-panel');
  show(panel);
  scrollIntoViewSmoothly(panel);
  showRunGoing();
  // The pressed button is now disabled: the focus goes on from the run panel.
  panel.focus({ preventScroll: true });
  try {
    await invoke('run_job', { name });
  } catch (err) {
    finishRun(`Could not start: ${err}`, false, null);
  }
}

const TILES = [
  ['files_compared', 'files compared', false],
  ['files_ok', 'files OK', false],
  ['missing', 'missing', true],
  ['modified', 'modified', true],
  ['extra', 'extra', true],
  ['unreadable', 'unreadable', true],
];

function renderStats(c) {
  const tiles = TILES.map(([key, label, isDrift]) => {
    const n = c[key];
    const tile = el('div', isDrift && n !== 0 ? 'stat bad' : 'stat');
    tile.appendChild(el('b', null, isDrift ? String(n) : n.toLocaleString()));
    tile.appendChild(el('span', null, label));
    return tile;
  });
  $('run-stats').replaceChildren(...tiles);
  return driftTotal(c);
}

function finishRun(text, ok, reportPath) {
  show($('run-spinner'), false);
  const verdict = $('run-verdict');
  verdict.textContent = text;
  verdict.className = ok ? 'verdict ok' : 'verdict bad';
  show($('open-report-btn'), typeof reportPath === 'string' && reportPath !== '');
  currentRun.reportPath = reportPath;
  show($('run-result'));
  pageMoved();
  currentRun.going = false;
  showRunGoing();
  refreshJobs();
}

// Only events of the job shown in the run panel count (exact, case-sensitive).
function forCurrentRun(handler) {
  return (event) => {
    const payload = event.payload;
    if (currentRun === null || payload.job !== currentRun.job) return;
    handler(payload);
  };
}

async function showHistory(name) {
  const runs = await invoke('job_history', { name });
  $('history-title').textContent = `History — ${name}`;
  const list = $('history-list');
  list.replaceChildren();
  if (runs.length === 0) list.appendChild(el('p', 'hint', 'No runs yet.'));
  for (const run of runs) {
    const drift = driftTotal(run.counts);
    const row = el('div', 'hrun');
    row.appendChild(el('span', 'when', fmtWhen(run.started_unix)));
    row.appendChild(el('span', null, `${run.counts.files_compared.toLocaleString()} files`));
    row.appendChild(drift === 0 ? el('span', 'drift ok', '✓ clean')
                                : el('span', 'drift bad', `✗ ${drift} drifted`));
    list.appendChild(row);
  }
  openDialog('history-dialog');
}

async function doSchedule(remove) {
  const time = $('schedule-time').value || '02:30';
  try {
    const message = await invoke('schedule_job', { name: scheduleJobName, time, remove });
    $('schedule-dialog').close();
    say(message);
  } catch (err) {
    showError('schedule-error', err);
  }
}

// A click acts only on the button the user aimed at. The later clicks of a
// double-click act on no button. After the page moved its own layout (the
// run panel shown and smoothly scrolled into view, the list built anew, a
// verdict, dialog, error or message box shown or closed), a button is aimed
// at only once the pointer has travelled AIM_PX from where it was when the
// page moved, further than the toolkit's double-click distance so that a
// hand's tremor is not aim, or when it stands for the same action on the same
// job as the button under the pointer before the move. A resting pointer
// stays unaimed however long it rests. The user's own scroll is the user's
// move: after a wheel or a scrolling key the button under the pointer is
// aimed (the scroll bar lies away from every button, so a pointer that used
// it has travelled); so is a pointer the page meets for the first time.
// Keys (Enter, Space) click with detail 0 and act every time. Only a change
// of the pointer's screen position is a move: the web view does not tell
// when the pointer leaves it, and may repeat the position after a layout
// change. A button that would not act shows no hover look.
const AIM_PX = 8;
// The pointer's screen position as the page saw it last (null before it
// saw it at all), and what the button under it stood for while it was aimed.
const pointer = { x: null, y: null, under: null };
// While the page has moved under a pointer that has not travelled since:
// where the pointer was (with `later`: wherever the page meets it next) and
// the button it was aimed at before the move.
let unaimed = null;
// Which following of the page's own smooth scroll is current (0: none).
let pageScrolling = 0;
let scrollsFollowed = 0;

function pageMoved({ anchorLater = false } = {}) {
  const later = anchorLater || (unaimed !== null && unaimed.later);
  // Nothing lies under a pointer the page has not met yet.
  if (pointer.x === null && !later) return;
  const meaning = unaimed === null ? pointer.under : unaimed.meaning;
  unaimed = { x: later ? null : pointer.x, y: later ? null : pointer.y, later, meaning };
  showAim();
}

function userMoved() {
  if (unaimed === null) return;
  unaimed = null;
  showAim();
}

function showAim() {
  for (const b of document.querySelectorAll('button')) {
    b.toggleAttribute('data-unaimed', unaimed !== null && meaningOf(b) !== unaimed.meaning);
  }
}

const buttonAt = (target) => (target instanceof Element ? target.closest('button') : null);

function notePointer(e) {
  if (unaimed !== null && unaimed.later) {
    unaimed = { ...unaimed, x: e.screenX, y: e.screenY, later: false };
  } else if (unaimed !== null && Math.hypot(e.screenX - unaimed.x, e.screenY - unaimed.y) >= AIM_PX) {
    userMoved();
  }
  pointer.x = e.screenX;
  pointer.y = e.screenY;
  if (unaimed === null) pointer.under = meaningOf(buttonAt(e.target));
}

for (const type of ['pointerover', 'pointermove', 'pointerdown']) document.addEventListener(type, notePointer, true);

const SCROLL_KEYS = new Set(['PageUp', 'PageDown', 'Home', 'End', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', ' ']);
// The user's own scroll: from now on the page scrolls by the user's hand, so
// following the page's smooth scroll stops (on a slow machine its frames
// could still be coming, and would count the user's scroll as the page's).
function userScrolled() {
  pageScrolling = 0;
  userMoved();
}
document.addEventListener('wheel', userScrolled, { capture: true, passive: true });
document.addEventListener('keydown', (e) => {
  if (SCROLL_KEYS.has(e.key)) userScrolled();
}, true);

// The page scrolls the element into view smoothly: every frame in which the
// page scrolled counts as a move of the page, until it has stood still for
// a few frames after it moved (or for longer, when it has not begun), or
// until the user scrolls.
function scrollIntoViewSmoothly(element) {
  element.scrollIntoView({ behavior: 'smooth' });
  pageMoved();
  if (pageScrolling) return;
  const following = ++scrollsFollowed;
  pageScrolling = following;
  let at = window.scrollY;
  let moved = false;
  let still = 0;
  const frame = () => {
    if (pageScrolling !== following) return;
    if (window.scrollY !== at) {
      at = window.scrollY;
      moved = true;
      still = 0;
      pageMoved();
    } else if (++still >= (moved ? 3 : 10)) {
      pageScrolling = 0;
      return;
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

for (const dialog of document.querySelectorAll('dialog')) dialog.addEventListener('close', () => pageMoved());

function aimed(e, target) {
  if (e.detail === 0) return true;
  if (e.detail > 1) return false;
  return unaimed === null || meaningOf(target) === unaimed.meaning;
}

document.addEventListener('click', (e) => {
  const target = buttonAt(e.target);
  if (target !== null && !aimed(e, target)) {
    e.preventDefault();
    e.stopImmediatePropagation();
  }
}, true);

document.addEventListener('click', (e) => {
  const closer = e.target.closest('[data-close]');
  if (closer) $(closer.dataset.close).close();
  const picker = e.target.closest('[data-pick]');
  if (picker) {
    const fieldId = picker.dataset.pick;
    dialogApi.open({ directory: true }).then((path) => {
      if (typeof path === 'string' && path !== '') $(fieldId).value = path;
    });
  }
});

// The path of a local file URI (file:///… or file://localhost/…), its
// escapes decoded as UTF-8 bytes; null for anything else.
function localPath(uri) {
  const m = /^file:\/\/(?:localhost)?(\/[^?#]*)$/i.exec(uri);
  if (!m) return null;
  const bytes = [];
  const encoder = new TextEncoder();
  for (const piece of m[1].split(/(%[0-9a-f]{2})/i)) {
    if (/^%[0-9a-f]{2}$/i.test(piece)) bytes.push(parseInt(piece.slice(1), 16));
    else if (piece.includes('%')) return null;
    else bytes.push(...encoder.encode(piece));
  }
  try {
    const path = new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(bytes));
    return path.includes('\0') ? null : path;
  } catch {
    return null;
  }
}

// A folder dropped on a folder field (from a file manager) arrives as a
// file URI: the field gets its plain path, as Browse… would give it.
document.addEventListener('beforeinput', (e) => {
  const field = e.target;
  if (e.inputType !== 'insertFromDrop' || !(field instanceof HTMLInputElement)) return;
  if (!document.querySelector(`[data-pick="${field.id}"]`)) return;
  const text = e.data !== null ? e.data : e.dataTransfer ? e.dataTransfer.getData('text/plain') : '';
  const uris = text.split(/\r?\n/).filter((line) => line !== '' && !line.startsWith('#'));
  const path = uris.length === 1 ? localPath(uris[0]) : null;
  if (path === null) return;
  e.preventDefault();
  field.value = path;
});

$('new-job-btn').addEventListener('click', () => {
  $('job-form').reset();
  show($('job-error'), false);
  openDialog('job-dialog');
});

$('job-form').addEventListener('submit', async (e) => {
  e.preventDefault();
  try {
    await invoke('add_job', {
      name: $('job-name').value,
      source: $('job-source').value,
      backup: $('job-backup').value,
      deep: $('job-deep').checked,
    });
    $('job-dialog').close();
    refreshJobs();
  } catch (err) {
    showError('job-error', err);
  }
});

$('schedule-form').addEventListener('submit', (e) => {
  e.preventDefault();
  doSchedule(false);
});

$('schedule-remove-btn').addEventListener('click', () => doSchedule(true));

listen('run-progress', forCurrentRun((p) => renderStats(p.counts)));
listen('run-done', forCurrentRun((p) => {
  const drift = renderStats(p.summary.counts);
  finishRun(drift === 0 ? '✓ Backup verified — no drift found.'
                        : `✗ Drift found: ${drift} item(s). Open the report for details.`,
            drift === 0, p.report);
}));
listen('run-error', forCurrentRun((p) => finishRun(`Run failed: ${p.error}`, false, null)));

$('open-report-btn').addEventListener('click', () => {
  if (currentRun && typeof currentRun.reportPath === 'string' && currentRun.reportPath !== '') {
    openerApi.openPath(currentRun.reportPath).catch(tell);
  }
});

$('close-run-btn').addEventListener('click', () => {
  show($('run-panel'), false);
  pageMoved();
});

refreshJobs();

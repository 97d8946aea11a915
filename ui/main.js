// Kestrun page script: the job list, the run panel and the three dialogs.
// Talks to the shell only through the bridge that the shell places in
// `__SHELL__` before this script runs. User data always enters the page as
// text (textContent); markup is built only from fixed texts and numbers.

const invoke = __SHELL__.core.invoke.bind(__SHELL__.core);
const listen = __SHELL__.event.listen.bind(__SHELL__.event);
const dialogApi = __SHELL__.dialog;
const openerApi = __SHELL__.opener;

// The run shown in the run panel: { job, reportPath }, or null before the first.
let currentRun = null;
// The stored name of the job whose schedule dialog was opened last.
let scheduleJobName = null;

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

function button(className, text, onClick) {
  const b = el('button', className, text);
  b.type = 'button';
  b.addEventListener('click', onClick);
  return b;
}

function setVerifyButtonsDisabled(disabled) {
  for (const b of document.querySelectorAll('.act-run')) b.disabled = disabled;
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
  actions.appendChild(button('btn btn-primary act-run', 'Verify now', () => startRun(job.name)));
  actions.appendChild(button('btn btn-ghost act-history', 'History', () => showHistory(job.name)));
  actions.appendChild(button('btn btn-ghost act-schedule', 'Schedule…', () => {
    scheduleJobName = job.name;
    $('schedule-job-name').textContent = job.name;
    show($('schedule-error'), false);
    openDialog('schedule-dialog');
  }));
  actions.appendChild(button('btn btn-ghost btn-danger act-remove', 'Remove', async () => {
    await invoke('remove_job', { name: job.name });
    refreshJobs();
  }));
  card.appendChild(actions);

  invoke('job_history', { name: job.name }).then((runs) => {
    if (!Array.isArray(runs) || runs.length === 0) return;
    const last = runs[0];
    const drift = driftTotal(last.counts);
    status.className = drift === 0 ? 'status ok' : 'status bad';
    status.textContent = (drift === 0 ? '✓ verified clean' : `✗ ${drift} drifted file(s)`) +
      ` — last run ${fmtWhen(last.started_unix)}`;
  });

  return card;
}

async function refreshJobs() {
  const jobs = await invoke('list_jobs');
  const list = $('jobs-list');
  // Build every card first so that the list changes in one step.
  const cards = jobs.map(buildCard);
  list.replaceChildren(...cards);
  show($('jobs-empty'), jobs.length === 0);
}

async function startRun(name) {
  currentRun = { job: name, reportPath: null };
  $('run-title').textContent = `Verifying “${name}”…`;
  renderStats({ files_compared: 0, files_ok: 0, missing: 0, modified: 0, extra: 0, unreadable: 0 });
  show($('run-result'), false);
  show($('run-spinner'));
  const panel = $('run-panel');
  show(panel);
  panel.scrollIntoView({ behavior: 'smooth' });
  setVerifyButtonsDisabled(true);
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
  setVerifyButtonsDisabled(false);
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
    alert(message);
  } catch (err) {
    const box = $('schedule-error');
    box.textContent = String(err);
    show(box);
  }
}

// A double-click is one press of a button. Its later clicks (detail 2 and
// up) act on no button: by then the first click may have moved the layout and
// put another button under the pointer. Keys (Enter, Space) click with
// detail 0 and act every time.
document.addEventListener('click', (e) => {
  if (e.detail > 1 && e.target.closest('button')) {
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
    const box = $('job-error');
    box.textContent = String(err);
    show(box);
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
    openerApi.openPath(currentRun.reportPath);
  }
});

$('close-run-btn').addEventListener('click', () => show($('run-panel'), false));

refreshJobs();

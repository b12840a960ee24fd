// The page's web process ends under a WebDriver call: the call ends with an error instead of
// waiting out its time-out, the window loads its page again by itself, and the session goes on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { launchApp } from '../lib/app.mjs';

function webProcesses(pid) {
  const children = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      children.push(...readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(/\s+/).filter(Boolean).map(Number));
    } catch {
      // the thread ended meanwhile
    }
  }
  return children.filter((child) => {
    try {
      return readFileSync(`/proc/${child}/cmdline`, 'utf8').includes('WebProcess');
    } catch {
      return false;
    }
  });
}

test('a call in flight when the web process is killed ends with an error; the page comes back and works', async () => {
  const app = await launchApp();
  try {
    const { driver } = app;
    const web = webProcesses(app.child.pid);
    assert.ok(web.length > 0, 'the page runs in a web process');
    // Longer than the test waits, so that only the end of the process can end the call.
    await driver.manage().setTimeouts({ script: 600_000 });
    const started = Date.now();
    const inFlight = driver.executeAsyncScript('/* never calls back */').then(
      (value) => ({ value }),
      (error) => ({ error }),
    );
    await new Promise((r) => setTimeout(r, 500));
    for (const pid of web) process.kill(pid, 'SIGKILL');
    const outcome = await inFlight;
    assert.ok(outcome.error, `the call answered ${JSON.stringify(outcome.value)}`);
    assert.match(outcome.error.message, /web process ended/);
    assert.ok(Date.now() - started < 60_000, 'the call waited for its time-out');

    // No navigation from here: the window brings its page back, and the next call waits for it.
    assert.equal(await driver.executeScript('return typeof window.__QUORVANE__'), 'object');
    const status = await driver.executeAsyncScript(
      'const done = arguments[arguments.length - 1]; window.__QUORVANE_IPC__.invoke("archive_status").then(done, (e) => done({ error: String(e) }));',
    );
    assert.equal(status.loaded, false);
    assert.ok(webProcesses(app.child.pid).length > 0, 'a new web process serves the page');
    assert.ok(!app.child.exitCode && !app.child.signalCode, 'the program is still running');
  } finally {
    await app.dispose();
  }
});

// The process plug-in's restart: the program runs again in the same process with the same
// arguments after its settings are written, and the old page helpers are reaped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import webdriver from 'selenium-webdriver';
import { launchApp, invoke, waitForSettledPage } from '../lib/app.mjs';

const { Builder } = webdriver;

function childPids(pid) {
  const pids = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      pids.push(...readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(/\s+/).filter(Boolean).map(Number));
    } catch {
      // the thread ended meanwhile
    }
  }
  return pids;
}

async function waitFor(condition, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await condition()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

test('restart runs the program again in the same process and reaps the old helpers', async () => {
  const app = await launchApp();
  let driver = app.driver;
  try {
    const pid = app.child.pid;
    const helpersBefore = childPids(pid);
    assert.ok(helpersBefore.length > 0, 'the page runs in helper processes');

    // A change that only the exit-time save writes (no automatic save).
    const rid = await invoke(driver, 'plugin:store|load', { path: 'settings.json', options: { autoSave: false } });
    assert.equal(rid.ok, true, JSON.stringify(rid));
    await invoke(driver, 'plugin:store|set', { rid: rid.value, key: 'beforeRestart', value: 1 });

    // Later than the answer to this request, which the ending server might not send otherwise.
    await driver.executeScript(
      'setTimeout(() => window.__QUORVANE_IPC__.invoke("plugin:process|restart", {}).catch(() => {}), 300); return null;',
    );
    const listening = () => app.stderr.filter((l) => /^webdriver listening on 127\.0\.0\.1:\d+$/.test(l));
    await waitFor(() => listening().length >= 2, 30_000, 'the restarted program to listen again');
    assert.equal(app.child.exitCode, null, 'the process did not end');
    assert.equal((await app.readSettings())?.beforeRestart, 1, 'settings written before the restart');

    const port = Number(/:(\d+)$/.exec(listening()[1])[1]);
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({ browserName: 'quorvane' }).build();
    await waitForSettledPage(driver);
    const version = await invoke(driver, 'plugin:app|version');
    assert.deepEqual(version, { ok: true, value: '0.1.10' });

    // None of the helpers of the first run is left behind as a child of the process.
    await waitFor(() => {
      const now = childPids(pid);
      return helpersBefore.every((h) => !now.includes(h));
    }, 20_000, 'the old helper processes to be reaped');
  } finally {
    try {
      await driver.executeScript(
        'setTimeout(() => window.__QUORVANE_IPC__.invoke("plugin:process|exit", { code: 0 }).catch(() => {}), 0); return null;',
      );
    } catch {
      // already gone
    }
    const timeout = new Promise((r) => setTimeout(() => r(null), 15_000));
    if ((await Promise.race([app.exited, timeout])) === null) app.child.kill('SIGKILL');
    await app.dispose({ keepData: false }).catch(() => {});
  }
});

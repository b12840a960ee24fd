// The first-run guide: skipped in automation mode, shown at the first start outside it, and its
// closing remembered in settings.json.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import { join } from 'node:path';
import webdriver from 'selenium-webdriver';
import {
  launchApp, byTestId, absent, invoke, freshDataHome, importSampleArchive, mainWindowId, xdotool,
} from '../lib/app.mjs';

const { error } = webdriver;

async function waitForSeenMark(app) {
  await app.driver.wait(async () => (await app.readSettings())?.gettingStartedSeen === true, 10_000,
    'gettingStartedSeen in settings.json');
}

test('automation mode skips the guide at start; the Guide button still opens it', async () => {
  const app = await launchApp();
  try {
    assert.deepEqual(await invoke(app.driver, 'is_e2e_session'), { ok: true, value: true });
    assert.ok(await absent(app.driver, 'getting-started-modal'));
    await (await byTestId(app.driver, 'open-guide')).click();
    const modal = await byTestId(app.driver, 'getting-started-modal');
    assert.match(await modal.getText(), /GETTING STARTED|Getting started/);

    // The backdrop lies over the page: a click on a button behind it is intercepted.
    await assert.rejects((await byTestId(app.driver, 'upload-archive')).click(), error.ElementClickInterceptedError);
    // A click at the backdrop's centre lands on the dialog box and leaves it open.
    await modal.click();
    assert.ok(!(await absent(app.driver, 'getting-started-modal')));

    await (await byTestId(app.driver, 'getting-started-close')).click();
    await app.driver.wait(async () => absent(app.driver, 'getting-started-modal'), 5_000);
    await waitForSeenMark(app);
  } finally {
    await app.dispose();
  }
});

test('outside automation mode the guide opens at the first start and closing it is remembered', async () => {
  const dataHome = await freshDataHome();
  try {
    const first = await launchApp({ dataHome, e2e: false });
    try {
      assert.deepEqual(await invoke(first.driver, 'is_e2e_session'), { ok: true, value: false });
      const refused = await invoke(first.driver, 'import_archive_from_path', { path: '/nowhere.xlsx' });
      assert.deepEqual(refused, {
        ok: false,
        error: { code: 'e2e_disabled', message: 'import_archive_from_path requires QUORVANE_E2E=1', suggestion: null },
      });
      await byTestId(first.driver, 'getting-started-modal');
      assert.equal((await first.readSettings())?.gettingStartedSeen, undefined);
      await (await byTestId(first.driver, 'getting-started-dismiss')).click();
      await first.driver.wait(async () => absent(first.driver, 'getting-started-modal'), 5_000);
      await waitForSeenMark(first);
      assert.equal((await first.close()).code, 0);
    } finally {
      await first.dispose();
    }

    const second = await launchApp({ dataHome, e2e: false });
    try {
      await new Promise((r) => setTimeout(r, 1000));
      assert.ok(await absent(second.driver, 'getting-started-modal'), 'the guide stays closed once seen');
    } finally {
      await second.dispose();
    }
  } finally {
    await rm(dataHome, { recursive: true, force: true });
  }
});

// Where the focus is: the data-testid of the focused element, "body" for none, and whether it
// lies inside the guide's dialog box.
const FOCUS = `
  const el = document.activeElement;
  const dialog = document.querySelector('[role=dialog]');
  return { at: el === document.body ? 'body' : el?.dataset.testid ?? el?.tagName, inDialog: !!dialog && dialog.contains(el) };`;

test('the open guide keeps the focus: the page behind it can be neither focused nor reached by Tab', async () => {
  const app = await launchApp();
  try {
    await importSampleArchive(app);
    await (await byTestId(app.driver, 'query-input')).sendKeys('2 1/1 2/1 1/2');
    await (await byTestId(app.driver, 'compose-button')).click();
    await byTestId(app.driver, 'output-panel');
    assert.equal(await app.driver.executeScript('return "inert" in HTMLElement.prototype'), true);

    await (await byTestId(app.driver, 'open-guide')).click();
    await byTestId(app.driver, 'getting-started-modal');
    assert.deepEqual(await app.driver.executeScript(FOCUS), { at: 'getting-started-close', inDialog: true });

    const attempts = await app.driver.executeScript(`
      const dialog = document.querySelector('[role=dialog]');
      return [...document.querySelectorAll('button, textarea')].filter((el) => !dialog.contains(el)).map((el) => {
        el.focus();
        return { id: el.dataset.testid, stayed: dialog.contains(document.activeElement) };
      });`);
    assert.deepEqual(
      attempts.map((attempt) => attempt.id).sort(),
      ['clear-archive', 'compose-button', 'copy-button', 'open-guide', 'prompt-output', 'query-input',
        'random-button', 'replace-archive', 'toggle-parts'],
    );
    assert.deepEqual(attempts.filter((attempt) => !attempt.stayed), [], 'no control behind the guide took the focus');

    // Real keys, as the user pressed them: Tab and Shift+Tab never land behind the guide, and
    // Tab, Tab, Enter does not clear the archive.
    const window = await mainWindowId(app);
    await xdotool('windowfocus', '--sync', window);
    const reached = [];
    for (const key of ['Tab', 'Tab', 'Tab', 'shift+Tab', 'shift+Tab', 'shift+Tab']) {
      await xdotool('key', '--clearmodifiers', key);
      await new Promise((r) => setTimeout(r, 150));
      const focus = await app.driver.executeScript(FOCUS);
      reached.push(focus.at);
      assert.ok(focus.inDialog || focus.at === 'body', `${key} moved the focus to ${focus.at} (${reached.join(', ')})`);
    }
    assert.equal(reached[0], 'getting-started-dismiss', `the keys reach the page (${reached.join(', ')})`);
    await app.driver.executeScript('document.querySelector("[data-testid=getting-started-close]").focus()');
    for (const key of ['Tab', 'Tab', 'Return']) {
      await xdotool('key', '--clearmodifiers', key);
      await new Promise((r) => setTimeout(r, 150));
    }
    await new Promise((r) => setTimeout(r, 500));
    const status = await invoke(app.driver, 'archive_status');
    assert.equal(status.value?.loaded, true, 'the archive is still there');

    // Closed with the Close button, the focus goes back to the Guide button that opened it.
    if (await absent(app.driver, 'getting-started-modal')) await (await byTestId(app.driver, 'open-guide')).click();
    await (await byTestId(app.driver, 'getting-started-close')).click();
    await app.driver.wait(async () => absent(app.driver, 'getting-started-modal'), 5_000);
    assert.deepEqual(await app.driver.executeScript(FOCUS), { at: 'open-guide', inDialog: false });
  } finally {
    await app.dispose();
  }
});

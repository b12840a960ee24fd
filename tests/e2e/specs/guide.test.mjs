// The first-run guide: skipped in automation mode, shown at the first start outside it, and its
// closing remembered in settings.json.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import webdriver from 'selenium-webdriver';
import { launchApp, byTestId, absent, invoke, freshDataHome } from '../lib/app.mjs';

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

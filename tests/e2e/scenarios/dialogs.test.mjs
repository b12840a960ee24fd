// The native file dialogs, driven with xdotool as a user would: the template export through the
// save dialog, then importing that template; Replace through the open dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { access } from 'node:fs/promises';
import { join } from 'node:path';
import {
  By, launchApp, byTestId, invoke, makeWorkbook, answerFileDialog, waitForText, waitForSettledPage,
} from '../lib/app.mjs';

async function exists(path) {
  try {
    await access(path);
    return true;
  } catch (error) {
    return false;
  }
}

test('Create blank archive saves the template through the save dialog, and the template imports', async () => {
  const app = await launchApp();
  try {
    const target = join(app.dataHome, 'my template.xlsx');
    await (await byTestId(app.driver, 'create-template')).click();
    await answerFileDialog('Save archive template', target, { save: true });
    await app.driver.wait(async () => exists(target), 15_000, 'the template file');
    // Nothing shows on the page after a successful export.
    assert.equal((await app.driver.findElements(By.css('[data-testid="error-box"]'))).length, 0);

    const imported = await invoke(app.driver, 'import_archive_from_path', { path: target });
    assert.equal(imported.ok, true, JSON.stringify(imported));
    assert.equal(imported.value.originalName, 'my template.xlsx');
    assert.deepEqual(imported.value.counts, { subjects: 1, outfits: 1, poses: 1, actions: 1, scenes: 1 });

    await app.driver.navigate().refresh();
    await waitForSettledPage(app.driver);
    assert.equal(await waitForText(app.driver, 'archive-name', 'my template.xlsx'), 'my template.xlsx');
    const input = await byTestId(app.driver, 'query-input');
    await input.sendKeys('2 1lvl1 2lvl1 1lvl2 3lvl1');
    await (await byTestId(app.driver, 'compose-button')).click();
    const output = await byTestId(app.driver, 'prompt-output');
    await app.driver.wait(async () => (await output.getAttribute('value')) !== '', 10_000);
    assert.match(await output.getAttribute('value'), /^e\.g\. 1girl, long hair, blue eyes — full body\/character prompt e\.g\. wearing school uniform/);
  } finally {
    await app.dispose();
  }
});

test('Replace picks another workbook through the open dialog', async () => {
  const app = await launchApp();
  try {
    const first = await makeWorkbook(join(app.dataHome, 'sample_archive.xlsx'), 'sample_archive');
    const second = await makeWorkbook(join(app.dataHome, 'second_archive.xlsx'), 'second_archive');
    assert.equal((await invoke(app.driver, 'import_archive_from_path', { path: first })).ok, true);
    await app.driver.navigate().refresh();
    await waitForSettledPage(app.driver);
    await waitForText(app.driver, 'archive-name', 'sample_archive.xlsx');

    await (await byTestId(app.driver, 'replace-archive')).click();
    await answerFileDialog('Import prompt archive', second, { save: false });
    assert.equal(await waitForText(app.driver, 'archive-name', 'second_archive.xlsx', 15_000), 'second_archive.xlsx');
    const rows = await app.driver.findElements(By.css('[data-testid="range-hint"] dt'));
    const labels = [];
    for (const row of rows) labels.push(await row.getAttribute('textContent'));
    assert.deepEqual(labels, ['Subjects', 'Outfit', 'Pose', 'Action'], 'no Scene row without scenes');
  } finally {
    await app.dispose();
  }
});

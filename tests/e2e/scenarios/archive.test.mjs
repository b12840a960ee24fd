// The archive screens driven through the page's data-testid hooks, with the archive imported
// through the automation command `import_archive_from_path`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import {
  By, launchApp, byTestId, absent, waitForText, invoke, makeWorkbook, readClipboard, waitForSettledPage,
} from '../lib/app.mjs';

async function importSample(app, name = 'sample_archive') {
  const path = await makeWorkbook(join(app.dataHome, `${name}.xlsx`), name);
  const outcome = await invoke(app.driver, 'import_archive_from_path', { path });
  assert.equal(outcome.ok, true, JSON.stringify(outcome));
  // The page learns about an archive imported behind its back when it loads again.
  await app.driver.navigate().refresh();
  await waitForSettledPage(app.driver);
  await byTestId(app.driver, 'archive-chip');
  return { path, status: outcome.value };
}

async function compose(driver, query) {
  const input = await byTestId(driver, 'query-input');
  await input.clear();
  await input.sendKeys(query);
  await (await byTestId(driver, 'compose-button')).click();
}

test('an archive imported by path shows its chip and ranges', async () => {
  const app = await launchApp();
  try {
    assert.ok(await byTestId(app.driver, 'empty-state'));
    assert.ok(await absent(app.driver, 'archive-chip'));
    const { status } = await importSample(app);
    assert.equal(status.loaded, true);
    assert.equal(status.originalName, 'sample_archive.xlsx');
    assert.deepEqual(status.counts, { subjects: 3, outfits: 3, poses: 2, actions: 2, scenes: 1 });

    assert.equal(await waitForText(app.driver, 'archive-name', 'sample_archive.xlsx'), 'sample_archive.xlsx');
    const rows = await app.driver.findElements(By.css('[data-testid="range-hint"] .range-row'));
    const texts = [];
    for (const row of rows) texts.push(await row.getText());
    assert.deepEqual(texts.map((t) => t.replace(/\s+/g, ' ')), [
      'Subjects rows 2–4',
      'Outfit levels 1–2 · indexes 1–2',
      'Pose levels 1–2 · indexes 1–1',
      'Action levels 1–1 · indexes 1–2',
      'Scene levels 1–1 · indexes 1–1',
    ]);
    assert.ok(await absent(app.driver, 'empty-state'));
  } finally {
    await app.dispose();
  }
});

test('compose shows the prompt, the canonical query and the parts', async () => {
  const app = await launchApp();
  try {
    await importSample(app);
    await compose(app.driver, '2 1/1 2/1 1/2');
    const output = await byTestId(app.driver, 'prompt-output');
    assert.equal(
      await output.getAttribute('value'),
      '1girl, long hair, blue eyes school uniform standing, looking at viewer holding a book, slight smile',
    );
    assert.equal(await waitForText(app.driver, 'canonical-query', 'Query: 2 1lvl1 2lvl1 1lvl2'), 'Query: 2 1lvl1 2lvl1 1lvl2');

    assert.ok(await absent(app.driver, 'parts-list'));
    const toggle = await byTestId(app.driver, 'toggle-parts');
    assert.equal(await toggle.getText(), 'Show parts');
    await toggle.click();
    const parts = await app.driver.findElements(By.css('[data-testid="parts-list"] .part .kind'));
    const labels = [];
    const shown = [];
    for (const part of parts) {
      labels.push(await part.getAttribute('textContent'));
      shown.push(await part.getText());
    }
    assert.deepEqual(labels, ['Subject row 2 (Alice)', 'Outfit L1-01', 'Pose L2-01', 'Action L1-02']);
    // The rendered text follows the style sheet's upper-casing of the part labels.
    assert.deepEqual(shown, labels.map((l) => l.toUpperCase()));
    assert.equal(await toggle.getText(), 'Hide parts');
  } finally {
    await app.dispose();
  }
});

test('a malformed query shows the error box with code, message and suggestion', async () => {
  const app = await launchApp();
  try {
    await importSample(app);
    await compose(app.driver, '2 1/1');
    await byTestId(app.driver, 'output-panel');
    await compose(app.driver, '7 1level5');
    // The code is shown upper-cased by the style sheet; the document holds it as received.
    assert.equal(await waitForText(app.driver, 'error-code', 'MALFORMED_MODULE'), 'MALFORMED_MODULE');
    assert.equal(await (await byTestId(app.driver, 'error-code')).getAttribute('textContent'), 'malformed_module');
    assert.equal(
      await (await byTestId(app.driver, 'error-message')).getText(),
      'malformed module `1level5` — expected NlvlM or N/M (e.g. 1lvl5 or 1/5)',
    );
    const suggestion = await app.driver.findElement(By.css('[data-testid="error-box"] .sug'));
    assert.equal(await suggestion.getText(), 'Suggestion: use NlvlM or N/M (e.g. 1lvl5 or 1/5), not `level`');
    assert.ok(await absent(app.driver, 'output-panel'), 'a failed compose removes the previous result');

    await compose(app.driver, '9 1/1');
    assert.equal(await waitForText(app.driver, 'error-code', 'SUBJECT_OUT_OF_RANGE'), 'SUBJECT_OUT_OF_RANGE');
    assert.equal((await app.driver.findElements(By.css('[data-testid="error-box"] .sug'))).length, 0);
  } finally {
    await app.dispose();
  }
});

test('Random fills the query with the drawn result, and Copy puts the prompt on the clipboard', async () => {
  const app = await launchApp();
  try {
    await importSample(app);
    await (await byTestId(app.driver, 'random-button')).click();
    const canonical = await waitForText(app.driver, 'canonical-query', (t) => t.startsWith('Query: '));
    const query = canonical.slice('Query: '.length);
    assert.match(query, /^[234] [12]lvl[12] [12]lvl1 1lvl[12] 1lvl1$/);
    assert.equal(await (await byTestId(app.driver, 'query-input')).getAttribute('value'), query);

    const prompt = await (await byTestId(app.driver, 'prompt-output')).getAttribute('value');
    const copy = await byTestId(app.driver, 'copy-button');
    assert.equal(await copy.getText(), 'Copy');
    await copy.click();
    await waitForText(app.driver, 'copy-button', 'Copied');
    assert.equal(await readClipboard(), prompt);
    assert.match(await (await byTestId(app.driver, 'output-panel')).getAttribute('class'), /\bcopied\b/);
  } finally {
    await app.dispose();
  }
});

test('Clear empties the archive and the page goes back to the empty state', async () => {
  const app = await launchApp();
  try {
    await importSample(app);
    await compose(app.driver, '3 1/2');
    await byTestId(app.driver, 'output-panel');
    await (await byTestId(app.driver, 'clear-archive')).click();
    await byTestId(app.driver, 'empty-state');
    assert.ok(await absent(app.driver, 'archive-chip'));
    assert.ok(await absent(app.driver, 'output-panel'));
    const status = await invoke(app.driver, 'archive_status');
    assert.deepEqual(status, {
      ok: true,
      value: { loaded: false, originalName: null, importedAt: null, counts: null, ranges: null },
    });
    const settings = await app.readSettings();
    assert.ok(settings === null || !('archive' in settings), 'the settings entry is gone');
  } finally {
    await app.dispose();
  }
});

test('the archive survives a restart of the program', async () => {
  const first = await launchApp();
  const dataHome = first.dataHome;
  try {
    await importSample(first);
    const exit = await first.close();
    assert.equal(exit.code, 0);

    const second = await launchApp({ dataHome });
    try {
      assert.equal(await waitForText(second.driver, 'archive-name', 'sample_archive.xlsx'), 'sample_archive.xlsx');
      await compose(second.driver, '4 1/2');
      assert.equal(
        await (await byTestId(second.driver, 'prompt-output')).getAttribute('value'),
        '1girl, red scarf summer dress',
      );
    } finally {
      await second.dispose();
    }
  } finally {
    await first.dispose();
    const { rm } = await import('node:fs/promises');
    await rm(dataHome, { recursive: true, force: true });
  }
});

test('e2e_reload_frontend loads the page anew', async () => {
  const app = await launchApp();
  try {
    const before = await app.driver.executeScript('window.__marker = 42; return performance.timeOrigin');
    const outcome = await invoke(app.driver, 'e2e_reload_frontend');
    assert.deepEqual(outcome, { ok: true, value: null });
    await app.driver.wait(async () => {
      try {
        return (await app.driver.executeScript('return performance.timeOrigin')) !== before;
      } catch (error) {
        return false;
      }
    }, 10_000);
    await waitForSettledPage(app.driver);
    assert.equal(await app.driver.executeScript('return window.__marker === undefined'), true);
    assert.ok(await byTestId(app.driver, 'empty-state'));
  } finally {
    await app.dispose();
  }
});

test('an ungranted plug-in command is refused, a granted one runs', async () => {
  const app = await launchApp();
  try {
    assert.deepEqual(await invoke(app.driver, 'plugin:log|log', { level: 1, message: 'x' }), {
      ok: false,
      error: 'Command plugin:log|log not allowed by ACL',
    });
    assert.deepEqual(await invoke(app.driver, 'plugin:clipboard-manager|clear'), {
      ok: false,
      error: 'Command plugin:clipboard-manager|clear not allowed by ACL',
    });
    assert.deepEqual(await invoke(app.driver, 'plugin:app|version'), { ok: true, value: '0.1.10' });
    assert.deepEqual(await invoke(app.driver, 'plugin:webdriver|list_windows'), { ok: true, value: ['main'] });
  } finally {
    await app.dispose();
  }
});

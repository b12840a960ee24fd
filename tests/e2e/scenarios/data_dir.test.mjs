// What an earlier run left broken in the data directory is mended at start: a settings.json that
// is not JSON is set aside (kept, never deleted) and temporary files of interrupted writes of the
// program's own files are removed, so the archive and the guide mark are recorded again. What
// cannot be read is never waited on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import {
  APP_ID, launchApp, byTestId, absent, invoke, makeWorkbook, waitForText, freshDataHome,
} from '../lib/app.mjs';

const run = promisify(execFile);
const SET_ASIDE = /^settings\.json\.corrupt-\d{8}T\d{6}Z$/;

test('a settings.json that is not JSON is set aside; an import is then recorded and survives a restart', async () => {
  const dataHome = await freshDataHome();
  const dataDir = join(dataHome, APP_ID);
  await mkdir(dataDir, { recursive: true });
  const damaged = '{"gettingStartedSeen": true, "archive": {"importedAt": 5, "originalName": "old.xl';
  await writeFile(join(dataDir, 'settings.json'), damaged);
  await writeFile(join(dataDir, '.prompt_archive.xlsx.tmp-Ab12Cd'), Buffer.alloc(256 * 1024, 7));
  await writeFile(join(dataDir, 'notes.txt'), 'not ours');
  // The temporary-file form, but for a file the program never writes: the user's own.
  await writeFile(join(dataDir, '.notes.txt.tmp-Ab12Cd'), 'not ours either');
  try {
    let setAside;
    const first = await launchApp({ dataHome });
    try {
      const names = await readdir(dataDir);
      const copies = names.filter((name) => SET_ASIDE.test(name));
      assert.equal(copies.length, 1, names.join(', '));
      [setAside] = copies;
      assert.equal(await readFile(join(dataDir, setAside), 'utf8'), damaged);
      assert.ok(!names.includes('.prompt_archive.xlsx.tmp-Ab12Cd'), 'the temporary file is removed');
      assert.ok(names.includes('notes.txt'), 'other files stay');
      assert.equal(await readFile(join(dataDir, '.notes.txt.tmp-Ab12Cd'), 'utf8'), 'not ours either');
      const warnings = first.stderr.filter((line) => line.startsWith('quorvane: warning: '));
      assert.ok(warnings.some((line) => line.includes(setAside)), first.stderr.join('\n'));

      const path = await makeWorkbook(join(dataHome, 'sample_archive.xlsx'), 'sample_archive');
      const imported = await invoke(first.driver, 'import_archive_from_path', { path });
      assert.equal(imported.ok, true, JSON.stringify(imported));
      assert.equal((await first.readSettings())?.archive?.originalName, 'sample_archive.xlsx');

      // The guide mark can be saved again.
      await (await byTestId(first.driver, 'open-guide')).click();
      await (await byTestId(first.driver, 'getting-started-close')).click();
      await first.driver.wait(async () => (await first.readSettings())?.gettingStartedSeen === true, 10_000,
        'gettingStartedSeen in settings.json');
      assert.equal((await first.close()).code, 0);
    } finally {
      await first.dispose();
    }

    // Without its metadata file the stored archive is named by the settings entry alone.
    await rm(join(dataDir, 'archive_meta.json'));
    const second = await launchApp({ dataHome });
    try {
      assert.equal(await waitForText(second.driver, 'archive-name', 'sample_archive.xlsx'), 'sample_archive.xlsx');
      assert.ok(await absent(second.driver, 'empty-state'));
      const names = await readdir(dataDir);
      assert.deepEqual(names.filter((name) => SET_ASIDE.test(name)), [setAside], 'nothing more is set aside');
      assert.equal(await readFile(join(dataDir, setAside), 'utf8'), damaged);
      const repairs = second.stderr.filter((line) => line.startsWith('quorvane: warning: ') &&
        /settings\.json|temporary file/.test(line));
      assert.deepEqual(repairs, []);
    } finally {
      await second.dispose();
    }
  } finally {
    await rm(dataHome, { recursive: true, force: true });
  }
});

test('named pipes in place of the stored files do not hold start-up: the program starts empty', async () => {
  const dataHome = await freshDataHome();
  const dataDir = join(dataHome, APP_ID);
  await mkdir(dataDir, { recursive: true });
  const pipes = ['settings.json', 'archive_meta.json', 'prompt_archive.xlsx'];
  for (const name of pipes) await run('mkfifo', [join(dataDir, name)]);
  try {
    // Bounded: the launch gives up (and ends the program) when no WebDriver server comes up.
    const app = await launchApp({ dataHome });
    try {
      assert.ok(await byTestId(app.driver, 'empty-state'));
      const status = await invoke(app.driver, 'archive_status');
      assert.equal(status.ok, true, JSON.stringify(status));
      assert.equal(status.value.loaded, false);
      // The page's settings store gets the reason; the pipe stays as it is.
      const store = await invoke(app.driver, 'plugin:store|load', { path: 'settings.json' });
      assert.deepEqual(store, { ok: false, error: 'Is a named pipe, not a regular file' });
      assert.deepEqual((await readdir(dataDir)).sort(), [...pipes].sort());
      assert.equal((await app.close()).code, 0);
    } finally {
      await app.dispose();
    }
  } finally {
    await rm(dataHome, { recursive: true, force: true });
  }
});

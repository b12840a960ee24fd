// Starts the real program with its WebDriver server on a free port of the loopback interface and
// connects a selenium-webdriver client to it. Every launch gets its own data directory unless one
// is passed in (to test what survives a restart).
import { spawn, execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { promisify } from 'node:util';
import webdriver from 'selenium-webdriver';

const { Builder, By, until } = webdriver;
export { By, until };

const run = promisify(execFile);

export const APP_ID = 'com.quorvane.desktop';

export function programPath() {
  const program = process.env.QUORVANE_PROGRAM;
  if (!program) throw new Error('QUORVANE_PROGRAM is not set (run the suite through tests/e2e/run.sh)');
  return resolve(program);
}

export async function freshDataHome() {
  return mkdtemp(join(tmpdir(), 'quorvane-e2e-data-'));
}

function waitForPort(child, stderrLines) {
  return new Promise((resolvePort, reject) => {
    let buffer = '';
    const timer = setTimeout(() => reject(new Error('the program did not start its WebDriver server:\n' + stderrLines.join('\n'))), 30_000);
    child.stderr.on('data', (chunk) => {
      buffer += chunk.toString();
      let newline;
      while ((newline = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, newline);
        buffer = buffer.slice(newline + 1);
        stderrLines.push(line);
        const match = /^webdriver listening on 127\.0\.0\.1:(\d+)$/.exec(line);
        if (match) {
          clearTimeout(timer);
          resolvePort(Number(match[1]));
        }
      }
    });
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`the program ended (${code ?? signal}) before listening:\n` + stderrLines.join('\n')));
    });
  });
}

// The page is ready when the app shell is in the document and the document has not changed for a
// while: in automation mode the program loads the page a second time shortly after start.
export async function waitForSettledPage(driver, { quietMs = 800, timeoutMs = 20_000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let origin = null;
  let since = Date.now();
  while (Date.now() < deadline) {
    let state;
    try {
      state = await driver.executeScript(
        'return [performance.timeOrigin, document.readyState, !!document.querySelector("[data-testid=app-shell]")]',
      );
    } catch (error) {
      state = [null, 'loading', false];
    }
    const [now, readyState, hasShell] = state;
    if (now !== origin) {
      origin = now;
      since = Date.now();
    } else if (readyState === 'complete' && hasShell && Date.now() - since >= quietMs) {
      return;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the page did not settle');
}

// `settle: false` hands the session over as soon as the server has created it, as a client that
// starts work at once would use it.
export async function launchApp({ dataHome, e2e = true, settle = true } = {}) {
  const home = dataHome ?? (await freshDataHome());
  const env = {
    ...process.env,
    XDG_DATA_HOME: home,
    QUORVANE_WEBDRIVER_PORT: '0',
    // The toolkit's own allocations outlive the event loop; they are not ours to report.
    ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'detect_leaks=0'].filter(Boolean).join(':'),
  };
  if (e2e) env.QUORVANE_E2E = '1';
  else delete env.QUORVANE_E2E;

  const child = spawn(programPath(), [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const stderrLines = [];
  const exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
  let port;
  let driver;
  try {
    port = await waitForPort(child, stderrLines);
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName: 'quorvane' })
      .build();
    if (settle) await waitForSettledPage(driver);
  } catch (error) {
    // A program that never comes up or never shows its page (held at start, say) must not
    // outlive the test.
    child.kill('SIGKILL');
    await exited;
    if (dataHome === undefined) await rm(home, { recursive: true, force: true });
    throw error;
  }

  const app = {
    driver,
    child,
    port,
    dataHome: home,
    stderr: stderrLines,
    exited,
    settingsPath: join(home, APP_ID, 'settings.json'),
    async readSettings() {
      try {
        return JSON.parse(await readFile(app.settingsPath, 'utf8'));
      } catch (error) {
        return null;
      }
    },
    // Asks the program to end the way a user would (the page's process plug-in), so the settings
    // stores are written on the way out.
    async close() {
      try {
        await driver.executeScript(
          'setTimeout(() => window.__QUORVANE__.core.invoke("plugin:process|exit", { code: 0 }).catch(() => {}), 0); return null;',
        );
        await driver.quit();
      } catch (error) {
        // The program may already be gone.
      }
      const timeout = new Promise((r) => setTimeout(() => r(null), 15_000));
      const result = await Promise.race([exited, timeout]);
      if (result === null) {
        child.kill('SIGKILL');
        return exited;
      }
      return result;
    },
    async dispose({ keepData = false } = {}) {
      if (child.exitCode === null && child.signalCode === null) await app.close();
      if (!keepData && dataHome === undefined) await rm(home, { recursive: true, force: true });
    },
  };
  return app;
}

export async function byTestId(driver, id, timeoutMs = 10_000) {
  return driver.wait(until.elementLocated(By.css(`[data-testid="${id}"]`)), timeoutMs);
}

export async function absent(driver, id) {
  return (await driver.findElements(By.css(`[data-testid="${id}"]`))).length === 0;
}

export async function waitForText(driver, id, expected, timeoutMs = 10_000) {
  const element = await byTestId(driver, id, timeoutMs);
  await driver.wait(async () => {
    try {
      const text = await element.getText();
      return typeof expected === 'function' ? expected(text) : text === expected;
    } catch (error) {
      return false;
    }
  }, timeoutMs, `text of ${id}`);
  return element.getText();
}

// Calls an application or plug-in command through the global page API, as a page script would.
export async function invoke(driver, command, args = {}) {
  const outcome = await driver.executeAsyncScript(
    `const [command, args, done] = arguments;
     window.__QUORVANE__.core.invoke(command, args).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error }));`,
    command,
    args,
  );
  return outcome;
}

export async function makeWorkbook(path, layoutName) {
  const here = new URL('../fixtures/', import.meta.url).pathname;
  await run('python3', [join(here, 'make_workbook.py'), path, join(here, `${layoutName}.json`)]);
  return path;
}

// Imports the sample archive through the page API and reloads the page to show it.
export async function importSampleArchive(app) {
  const path = await makeWorkbook(join(app.dataHome, 'sample_archive.xlsx'), 'sample_archive');
  assert.equal((await invoke(app.driver, 'import_archive_from_path', { path })).ok, true);
  await app.driver.navigate().refresh();
  await waitForSettledPage(app.driver);
}

export async function xdotool(...args) {
  const { stdout } = await run('xdotool', args, { timeout: 30_000 });
  return stdout.trim();
}

// The X window of a launched program. xdotool gives up with an X error when another window
// vanishes while it walks the tree, so the search is repeated for a while.
export async function mainWindowId(app, timeoutMs = 15_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const ids = await xdotool('search', '--all', '--onlyvisible', '--pid', String(app.child.pid), '--name', '^Quorvane$');
      if (ids) return ids.split('\n')[0];
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    if (Date.now() > deadline) throw new Error('the main window did not show');
    await new Promise((r) => setTimeout(r, 200));
  }
}

// Resizes the main window from outside, as a user dragging its border would (the WebDriver server
// cannot), and waits until the page has been laid out at the new size.
export async function resizeMainWindow(app, width, height) {
  await xdotool('windowsize', '--sync', await mainWindowId(app), String(width), String(height));
  await app.driver.wait(async () => {
    const [w, h] = await app.driver.executeScript('return [window.innerWidth, window.innerHeight]');
    return w === width && h === height;
  }, 10_000, `the page at ${width} × ${height}`);
}

export async function readClipboard() {
  const { stdout } = await run('xclip', ['-o', '-selection', 'clipboard'], { timeout: 10_000 });
  return stdout;
}

async function dialogVisible(title) {
  try {
    await xdotool('search', '--onlyvisible', '--name', `^${title}$`);
    return true;
  } catch (error) {
    return false; // xdotool exits non-zero when nothing matches
  }
}

// Types a path into the native file dialog titled `title` and confirms it.
export async function answerFileDialog(title, path, { save }) {
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', `^${title}$`)).split('\n')[0];
  // A loaded machine can swallow keys typed before the dialog is ready, so the whole entry is
  // repeated, more slowly each time, until the dialog closes.
  for (let attempt = 0; attempt < 4; attempt += 1) {
    const slack = attempt * 400;
    await xdotool('windowfocus', '--sync', id);
    await pause(600 + slack);
    if (!save) {
      await xdotool('key', '--clearmodifiers', 'ctrl+l');
      await pause(400 + slack);
    }
    await xdotool('key', '--clearmodifiers', 'ctrl+a');
    await pause(200 + slack);
    await xdotool('type', '--delay', '10', path);
    await pause(400 + slack);
    await xdotool('key', 'Return');
    // The location field's completion pop-up (or the save dialog's "replace?" question) may take
    // the first Return.
    for (let i = 0; i < 3; i += 1) {
      await pause(800);
      if (!(await dialogVisible(title))) return;
      await xdotool('key', 'Return');
    }
    await pause(800);
    if (!(await dialogVisible(title))) return;
  }
  throw new Error(`the "${title}" dialog did not take ${path}`);
}

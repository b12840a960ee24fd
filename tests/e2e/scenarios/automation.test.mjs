// The six commands of the WebDriver automation plug-in, called as the page would call them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createServer } from 'node:net';
import { rm } from 'node:fs/promises';
import { launchApp, invoke, programPath, freshDataHome } from '../lib/app.mjs';

test('the automation plug-in answers its six commands', async () => {
  const app = await launchApp();
  try {
    const { driver } = app;
    assert.deepEqual(await invoke(driver, 'plugin:webdriver|list_windows'), { ok: true, value: ['main'] });
    assert.deepEqual(await invoke(driver, 'plugin:webdriver|get_active_window_label'), { ok: true, value: 'main' });

    const states = await invoke(driver, 'plugin:webdriver|get_window_states');
    assert.equal(states.ok, true);
    assert.equal(states.value.length, 1);
    assert.equal(states.value[0].label, 'main');
    assert.equal(states.value[0].title, 'Quorvane');
    assert.equal(states.value[0].visible, true);
    assert.match(states.value[0].url, /^quorvane:\/\/localhost\//);

    const ran = await invoke(driver, 'plugin:webdriver|execute', {
      script: 'return [arguments[0] + 1, document.querySelector("[data-testid=app-shell]")]',
      args: [41],
    });
    assert.equal(ran.ok, true, JSON.stringify(ran));
    assert.equal(ran.value[0], 42);
    // The element comes back as a reference, which the client turns into an element of its own.
    assert.equal(await ran.value[1].getAttribute('data-testid'), 'app-shell');
    assert.deepEqual(await invoke(driver, 'plugin:webdriver|execute', { script: 'throw new Error("nope")' }), {
      ok: false,
      error: { error: 'javascript error', message: 'nope' },
    });
    const badArgs = await invoke(driver, 'plugin:webdriver|execute', { script: 5 });
    assert.equal(badArgs.ok, false);

    assert.deepEqual(await invoke(driver, 'plugin:webdriver|log_frontend', { level: 'warn', message: 'from the page' }), {
      ok: true,
      value: null,
    });
    const debug = await invoke(driver, 'plugin:webdriver|debug_plugin');
    assert.equal(debug.ok, true);
    assert.deepEqual(debug.value.server, { listening: true, port: app.port, session: true });
    assert.deepEqual(debug.value.windows, ['main']);
    assert.deepEqual(debug.value.messages.at(-1), { level: 'warn', message: 'from the page', window: 'main' });
    await driver.wait(async () => app.stderr.includes('[page warn] from the page'), 5_000);

    // Control characters from the page do not reach the terminal as such.
    await invoke(driver, 'plugin:webdriver|log_frontend', { level: 'error', message: 'red \u001b[31m alert\nnext' });
    await driver.wait(async () => app.stderr.includes('[page error] red \\x1b[31m alert\\x0anext'), 5_000);
  } finally {
    await app.dispose();
  }
});

test('a WebDriver port that is taken ends start-up with status 101', async () => {
  const blocker = createServer();
  blocker.listen(0, '127.0.0.1');
  await once(blocker, 'listening');
  const { port } = blocker.address();
  const dataHome = await freshDataHome();
  try {
    const env = { ...process.env, XDG_DATA_HOME: dataHome, QUORVANE_E2E: '1', QUORVANE_WEBDRIVER_PORT: `+${port}` };
    env.ASAN_OPTIONS = [process.env.ASAN_OPTIONS, 'detect_leaks=0'].filter(Boolean).join(':');
    const child = spawn(programPath(), [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    const [code] = await once(child, 'exit');
    assert.equal(code, 101);
    assert.match(stderr, new RegExp(`cannot listen on 127\\.0\\.0\\.1:${port}`));
  } finally {
    blocker.close();
    await rm(dataHome, { recursive: true, force: true });
  }
});

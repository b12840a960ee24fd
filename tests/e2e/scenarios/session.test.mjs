// A client that starts work the moment its session exists: the session is answered only once the
// window has loaded the page, so the page's API is there for the very first script.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp } from '../lib/app.mjs';

// Automation mode loads the page a second time shortly after start, which makes a first script
// all the likelier to meet a navigation; the normal mode is tried too.
for (const [run, e2e] of [[1, true], [2, true], [3, false]]) {
  test(`a script run right after creating the session finds the page's API (launch ${run}, automation mode ${e2e ? 'on' : 'off'})`, async () => {
    const app = await launchApp({ e2e, settle: false });
    try {
      const [api, invoke, href] = await app.driver.executeScript(
        'return [typeof window.__QUORVANE__, typeof window.__QUORVANE__?.core?.invoke, location.href]',
      );
      assert.equal(api, 'object');
      assert.equal(invoke, 'function');
      assert.match(href, /^quorvane:\/\/localhost\//);
      // The page answers through its API at once, too.
      const version = await app.driver.executeAsyncScript(
        'const done = arguments[arguments.length - 1]; window.__QUORVANE__.core.invoke("plugin:app|version").then(done, (e) => done("error: " + e));',
      );
      assert.equal(version, '0.1.10');
    } finally {
      await app.dispose();
    }
  });
}

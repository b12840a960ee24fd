// The smallest window the program allows: long unbroken text stays inside its box and the page
// never scrolls sideways.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchApp, byTestId, importSampleArchive, resizeMainWindow, waitForText,
} from '../lib/app.mjs';

const MIN_WIDTH = 640;
const MIN_HEIGHT = 520;

// How far the page and each named box reach past their own width, in CSS pixels (0 when they fit).
const OVERFLOW = `
  const root = document.documentElement;
  const found = { page: Math.max(0, root.scrollWidth - root.clientWidth) };
  for (const id of arguments[0]) {
    const el = document.querySelector('[data-testid="' + id + '"]');
    found[id] = el ? Math.max(0, el.scrollWidth - el.clientWidth) : 'missing';
  }
  return found;`;

test('a 400-character token leaves no horizontal overflow at 640 × 520', async () => {
  const app = await launchApp();
  try {
    await importSampleArchive(app);
    await resizeMainWindow(app, MIN_WIDTH, MIN_HEIGHT);

    const token = 'x'.repeat(400);
    await (await byTestId(app.driver, 'query-input')).sendKeys(`2 ${token}`);
    await (await byTestId(app.driver, 'compose-button')).click();
    await waitForText(app.driver, 'error-code', (text) => text.toLowerCase() === 'malformed_module');
    const message = await byTestId(app.driver, 'error-message');
    assert.ok((await message.getAttribute('textContent')).includes(token), 'the message quotes the whole token');

    const overflow = await app.driver.executeScript(OVERFLOW, ['error-box', 'error-message', 'query-input']);
    assert.deepEqual(overflow, { page: 0, 'error-box': 0, 'error-message': 0, 'query-input': 0 });
    const [boxRight, messageRight, viewport] = await app.driver.executeScript(`
      const box = document.querySelector('[data-testid="error-box"]').getBoundingClientRect();
      const msg = document.querySelector('[data-testid="error-message"]').getBoundingClientRect();
      return [box.right, msg.right, document.documentElement.clientWidth];`);
    assert.ok(messageRight <= boxRight && boxRight <= viewport, `message ${messageRight}, box ${boxRight}, window ${viewport}`);
  } finally {
    await app.dispose();
  }
});

// The WebDriver protocol itself, on pages of the test's own making written into window "main".
// Navigate To loads only the application's own page, so each test loads it and replaces its
// document with the test page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import webdriver from 'selenium-webdriver';
import { launchApp, By } from '../lib/app.mjs';

const { error } = webdriver;

const PAGE = `<!doctype html><html><head><title>Protocol page</title><style>
  .shout { text-transform: uppercase; }
  .gone { display: none; }
  #cover { position: fixed; left: 0; top: 300px; width: 400px; height: 100px; background: rgba(0,0,0,.3); }
  #under { position: fixed; left: 20px; top: 320px; }
</style></head><body>
  <p id="text" class="shout">Hello <span class="gone">hidden</span><span>world</span></p>
  <p id="invisible" style="visibility:hidden">not seen</p>
  <a href="#one" id="link">First link text</a>
  <ul id="list"><li>a</li><li>b</li><li class="third">c</li></ul>
  <form id="form"><input id="name" name="name" value="x"><input id="box" type="checkbox" checked>
    <select id="pick"><option value="1">one</option><option value="2">two</option></select>
    <button id="go" type="submit">Go</button></form>
  <textarea id="notes"></textarea>
  <button id="off" disabled>Off</button>
  <button id="hidden-button" class="gone">Hidden</button>
  <button id="under">Under</button><div id="cover"></div>
  <div id="pad" style="width:120px;height:40px;background:#eee">pad</div>
  <script>
    window.events = [];
    document.getElementById('name').addEventListener('input', (e) => window.events.push(e.type + ':' + e.target.value));
    document.getElementById('form').addEventListener('submit', (e) => { e.preventDefault(); window.submitted = document.getElementById('name').value; });
    document.getElementById('go').addEventListener('click', () => window.events.push('go-click'));
    window.pad = [];
    for (const type of ['mousedown', 'mouseup', 'click', 'dblclick', 'contextmenu']) {
      document.getElementById('pad').addEventListener(type, (e) => window.pad.push(type + ':' + e.detail));
    }
  </script>
</body></html>`;

const START_URL = 'quorvane://localhost/';

let app;
let driver;

before(async () => {
  app = await launchApp();
  driver = app.driver;
});

after(async () => {
  await app.dispose();
});

async function openPage() {
  await driver.get(START_URL);
  await driver.executeScript('document.open(); document.write(arguments[0]); document.close();', PAGE);
  assert.equal(await driver.getTitle(), 'Protocol page');
}

test('finds elements by every strategy, from the page and from an element', async () => {
  await openPage();
  assert.equal(await (await driver.findElement(By.css('#list .third'))).getText(), 'c');
  assert.equal(await (await driver.findElement(By.xpath('//ul/li[2]'))).getText(), 'b');
  assert.equal(await (await driver.findElement(By.linkText('First link text'))).getAttribute('id'), 'link');
  assert.equal(await (await driver.findElement(By.partialLinkText('link')))	.getAttribute('id'), 'link');
  assert.equal((await driver.findElements(By.tagName('li'))).length, 3);
  const list = await driver.findElement(By.id('list'));
  assert.equal((await list.findElements(By.css('li'))).length, 3);
  assert.equal((await list.findElements(By.css('button'))).length, 0);
  await assert.rejects(driver.findElement(By.css('#nothing')), error.NoSuchElementError);
  await assert.rejects(driver.findElement(By.css('##bad')), error.InvalidSelectorError);
  await assert.rejects(driver.findElement(By.xpath('//ul/li[')), error.InvalidSelectorError);
});

test('reads text as rendered, attributes, properties, styles and state', async () => {
  await openPage();
  assert.equal(await (await driver.findElement(By.id('text'))).getText(), 'HELLO WORLD');
  assert.equal(await (await driver.findElement(By.id('invisible'))).getText(), '');
  assert.equal(await (await driver.findElement(By.id('invisible'))).isDisplayed(), false);
  assert.equal(await (await driver.findElement(By.id('hidden-button'))).isDisplayed(), false);
  assert.equal(await (await driver.findElement(By.id('text'))).isDisplayed(), true);

  const box = await driver.findElement(By.id('box'));
  assert.equal(await box.getAttribute('checked'), 'true');
  assert.equal(await box.isSelected(), true);
  const name = await driver.findElement(By.id('name'));
  assert.equal(await name.getAttribute('name'), 'name');
  assert.equal(await name.getProperty('value'), 'x');
  assert.equal(await name.getTagName(), 'input');
  assert.equal(await (await driver.findElement(By.id('text'))).getCssValue('text-transform'), 'uppercase');
  assert.equal(await (await driver.findElement(By.id('off'))).isEnabled(), false);
  assert.equal(await name.isEnabled(), true);
  const rect = await (await driver.findElement(By.id('under'))).getRect();
  assert.equal(rect.x, 20);
  assert.ok(rect.width > 0 && rect.height > 0);
  assert.match(await driver.getPageSource(), /^<!DOCTYPE html><html><head><title>Protocol page<\/title>/);
});

test('clicks as a user would and refuses what a user could not click', async () => {
  await openPage();
  const box = await driver.findElement(By.id('box'));
  await box.click();
  assert.equal(await box.isSelected(), false);

  const two = await driver.findElement(By.css('#pick option[value="2"]'));
  await two.click();
  assert.equal(await (await driver.findElement(By.id('pick'))).getProperty('value'), '2');

  await assert.rejects((await driver.findElement(By.id('off'))).click(), error.ElementNotInteractableError);
  await assert.rejects((await driver.findElement(By.id('hidden-button'))).click(), error.ElementNotInteractableError);
  await assert.rejects((await driver.findElement(By.id('under'))).click(), (e) => {
    assert.ok(e instanceof error.ElementClickInterceptedError, String(e));
    assert.match(e.message, /id="cover"/);
    return true;
  });

  await (await driver.findElement(By.id('link'))).click();
  assert.match(await driver.getCurrentUrl(), /#one$/);
});

test('types, clears and submits with input events', async () => {
  await openPage();
  const name = await driver.findElement(By.id('name'));
  await name.clear();
  assert.equal(await name.getProperty('value'), '');
  await name.sendKeys('ab');
  assert.deepEqual(await driver.executeScript('return window.events'), ['input:', 'input:a', 'input:ab']);
  await name.sendKeys(webdriver.Key.BACK_SPACE, 'c', webdriver.Key.ENTER);
  assert.equal(await driver.executeScript('return window.submitted'), 'ac');
  assert.ok((await driver.executeScript('return window.events')).includes('go-click'));

  const notes = await driver.findElement(By.id('notes'));
  await notes.sendKeys('line one', webdriver.Key.ENTER, 'two ✓');
  assert.equal(await notes.getProperty('value'), 'line one\ntwo ✓');
  await assert.rejects((await driver.findElement(By.id('box'))).clear(), error.InvalidElementStateError);
});

test('performs input action sequences with the mouse and the keyboard', async () => {
  await openPage();
  const pad = await driver.findElement(By.id('pad'));
  await driver.actions().move({ origin: pad }).press().release().perform();
  // Releasing the input state also ends the click run, so the next click counts from one.
  await driver.actions().clear();
  await driver.actions().doubleClick(pad).perform();
  await driver.actions().contextClick(pad).perform();
  assert.deepEqual(await driver.executeScript('return window.pad'), [
    'mousedown:1', 'mouseup:1', 'click:1',
    'mousedown:1', 'mouseup:1', 'click:1', 'mousedown:1', 'mouseup:1', 'click:2', 'dblclick:2',
    'mousedown:1', 'contextmenu:1', 'mouseup:1',
  ]);

  const name = await driver.findElement(By.id('name'));
  await name.clear();
  await name.click();
  await driver.actions().sendKeys('a').keyDown(webdriver.Key.SHIFT).sendKeys('b').keyUp(webdriver.Key.SHIFT).perform();
  assert.equal(await name.getProperty('value'), 'aB');
  await driver.actions().clear();
  await assert.rejects(driver.actions().move({ x: -5, y: 10 }).perform(), error.MoveTargetOutOfBoundsError);
});

test('runs scripts with element references both ways', async () => {
  await openPage();
  const list = await driver.findElement(By.id('list'));
  const items = await driver.executeScript('return arguments[0].querySelectorAll("li")', list);
  assert.equal(items.length, 3);
  assert.equal(await items[1].getText(), 'b');
  const nested = await driver.executeScript(
    'return { sum: arguments[0] + arguments[1].n, el: arguments[2], list: [null, undefined, "s", true] }',
    1, { n: 2 }, list);
  assert.equal(nested.sum, 3);
  assert.equal(await nested.el.getAttribute('id'), 'list');
  assert.deepEqual(nested.list, [null, null, 's', true]);
  assert.equal(await driver.executeScript('return Promise.resolve(7)'), 7);
  // A lone UTF-16 surrogate cannot travel as UTF-8: it comes back as U+FFFD.
  assert.deepEqual(await driver.executeScript('return ["a\\ud800b", { "\\udc00": 1 }]'), ['a\ufffdb', { '\ufffd': 1 }]);
  assert.equal(await driver.executeAsyncScript('const done = arguments[arguments.length - 1]; setTimeout(() => done(arguments[0] * 2), 50)', 21), 42);

  await assert.rejects(driver.executeScript('throw new Error("boom")'), (e) => {
    assert.ok(e instanceof error.JavascriptError);
    assert.match(e.message, /boom/);
    return true;
  });
  await assert.rejects(driver.executeScript('const o = {}; o.self = o; return o'), error.JavascriptError);
  await assert.rejects(driver.executeScript('return {'), error.JavascriptError);

  // Objects come back with the keys in the page's order, not sorted.
  const ordered = await driver.executeScript('return { subjects: 1, outfits: { z: 1, a: 2 }, actions: [{ y: 1, b: 2 }] }');
  assert.deepEqual(Object.keys(ordered), ['subjects', 'outfits', 'actions']);
  assert.deepEqual(Object.keys(ordered.outfits), ['z', 'a']);
  assert.deepEqual(Object.keys(ordered.actions[0]), ['y', 'b']);

  await driver.manage().setTimeouts({ script: 200 });
  await assert.rejects(driver.executeAsyncScript('/* never calls back */'), error.ScriptTimeoutError);
  await driver.manage().setTimeouts({ script: 30_000 });
});

test('references to removed elements and left pages are stale', async () => {
  await openPage();
  const third = await driver.findElement(By.css('.third'));
  await driver.executeScript('arguments[0].remove()', third);
  await assert.rejects(third.getText(), error.StaleElementReferenceError);
  const name = await driver.findElement(By.id('name'));
  await driver.navigate().refresh();
  await assert.rejects(name.getText(), error.StaleElementReferenceError);
  await assert.rejects(driver.executeScript('return arguments[0]', name), error.StaleElementReferenceError);
});

test('screenshots of the view and of one element are PNG images of the right size', async () => {
  await openPage();
  const png = Buffer.from(await driver.takeScreenshot(), 'base64');
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const element = await driver.findElement(By.id('under'));
  const rect = await element.getRect();
  const shot = Buffer.from(await element.takeScreenshot(), 'base64');
  assert.equal(shot.readUInt32BE(16), Math.round(rect.width));
  assert.equal(shot.readUInt32BE(20), Math.round(rect.height));
});

test('navigation, windows and one session at a time', async () => {
  await openPage();
  await (await driver.findElement(By.id('link'))).click();
  await driver.navigate().back();
  assert.ok(!(await driver.getCurrentUrl()).endsWith('#one'));
  await driver.navigate().forward();
  assert.ok((await driver.getCurrentUrl()).endsWith('#one'));
  assert.equal(await driver.getWindowHandle(), 'main');
  assert.deepEqual(await driver.getAllWindowHandles(), ['main']);
  const rect = await driver.manage().window().getRect();
  assert.ok(rect.width >= 640 && rect.height >= 520, JSON.stringify(rect));

  const base = `http://127.0.0.1:${app.port}`;
  const second = await fetch(`${base}/session`, { method: 'POST', body: '{"capabilities":{}}' });
  assert.equal(second.status, 500);
  assert.equal((await second.json()).value.error, 'session not created');
  const unknown = await fetch(`${base}/session/x/unheard-of`);
  assert.equal(unknown.status, 404);
  assert.equal((await unknown.json()).value.error, 'unknown command');
  const malformed = await fetch(`${base}/session/${(await driver.getSession()).getId()}/url`, { method: 'POST', body: '{"url":' });
  assert.equal(malformed.status, 400);
  assert.equal((await malformed.json()).value.error, 'invalid argument');
});

// Each round the page starts a navigation of its own just before Navigate To: a form submission,
// or a jump to a #fragment. Navigate To must end with its own load, not with a signal of the
// document before it, and the title read back must be the one just written. On a busy machine a
// few rounds in a hundred used to fail.
test('each Navigate To ends with its own load, whatever the page was doing', async () => {
  const written = (round) => `<!doctype html><html><head><title>Written ${round}</title></head><body>
    <form><input id="field" name="field" value="x"></form><a id="jump" href="#end">jump</a><p id="end">end</p></body></html>`;
  for (let round = 0; round < 100; round += 1) {
    await driver.get(START_URL);
    assert.equal(await driver.executeScript('return document.title'), 'Quorvane', `round ${round}: the new page`);
    await driver.executeScript('document.open(); document.write(arguments[0]); document.close();', written(round));
    assert.equal(await driver.getTitle(), `Written ${round}`, `round ${round}: the written page`);
    if (round % 2 === 0) await (await driver.findElement(By.id('field'))).sendKeys(webdriver.Key.ENTER);
    else await (await driver.findElement(By.id('jump'))).click();
  }
});

test('Navigate To loads the application page only and otherwise leaves the view where it is', async () => {
  await driver.get(START_URL + 'index.html');
  const here = await driver.getCurrentUrl();
  for (const url of ['https://example.test/', 'file:///etc/hostname', 'data:text/html,<p>x</p>', 'about:blank',
    'quorvane://localhost.example.test/', 'quorvane://localhost@example.test/']) {
    await assert.rejects(driver.get(url), (e) => {
      assert.ok(e instanceof error.InvalidArgumentError, `${url}: ${e}`);
      assert.match(e.message, /quorvane:\/\/localhost/);
      return true;
    });
    assert.equal(await driver.getCurrentUrl(), here, url);
  }
  assert.equal(await driver.executeScript('return typeof window.__QUORVANE__'), 'object');
});

// The host's own wait for a load ends with the page-load time-out and says so; the bridge waits a
// little longer, so that answer, not its own bare "no answer from the web view", reaches the client.
test('a navigation that outlasts the page-load time-out ends with the page-load error', async () => {
  await driver.get(START_URL);
  await driver.get(START_URL + 'index.html');
  const steps = [
    ['Navigate To', () => driver.get(START_URL)],
    ['Back', () => driver.navigate().back()],
    ['Forward', () => driver.navigate().forward()],
    ['Refresh', () => driver.navigate().refresh()],
  ];
  for (const [name, step] of steps) {
    await driver.manage().setTimeouts({ pageLoad: 1 });
    try {
      await assert.rejects(step(), (e) => {
        assert.ok(e instanceof error.TimeoutError, `${name}: ${e}`);
        assert.match(e.message, /the page did not finish loading within 1 ms/, name);
        return true;
      }, `${name} ended in time`);
    } finally {
      await driver.manage().setTimeouts({ pageLoad: 300000 });
    }
    // The load goes on; the next step starts from where it ends.
    await driver.getCurrentUrl();
  }
  assert.equal(await driver.getCurrentUrl(), START_URL);
});

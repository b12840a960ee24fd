// Builds the page into a temporary folder, serves it on loopback, injects a fake command
// bridge and drives Debian's chromium through the four main views: checks what the layout
// engine computes and writes one screenshot per view to browser/out/.
import { createServer } from 'node:http';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const here = dirname(fileURLToPath(import.meta.url));
const pageRoot = resolve(here, '..');
const outDir = join(here, 'out');
const CHROMIUM = process.env.QUORVANE_CHROMIUM ?? '/usr/bin/chromium';
const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
const CONTENT_TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};

const DOCUMENT_SHAPE = new RegExp(
  [
    '^<!doctype html>',
    '<html lang="en">',
    '<head>',
    '<meta charset="UTF-8" />',
    '<meta name="viewport" content="width=device-width, initial-scale=1\\.0" />',
    '<title>Quorvane</title>',
    '<script type="module" crossorigin src="/assets/index-[\\w-]{8}\\.js"></script>',
    '<link rel="stylesheet" crossorigin href="/assets/index-[\\w-]{8}\\.css">',
    '</head>',
    '<body>',
    '<div id="app"></div>',
    '</body>',
    '</html>\\s*$',
  ].join('\\s*'),
);

const SUBSET_OF_RANGE = {
  'U+??,U+131,U+152-153,U+2BB-2BC,U+2C6,U+2DA,U+2DC,U+304,U+308,U+329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD':
    'latin',
  'U+100-2BA,U+2BD-2C5,U+2C7-2CC,U+2CE-2D7,U+2DD-2FF,U+304,U+308,U+329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF':
    'latin-ext',
  'U+460-52F,U+1C80-1C8A,U+20B4,U+2DE0-2DFF,U+A640-A69F,U+FE2E-FE2F': 'cyrillic-ext',
  'U+301,U+400-45F,U+490-491,U+4B0-4B1,U+2116': 'cyrillic',
  'U+370-377,U+37A-37F,U+384-38A,U+38C,U+38E-3A1,U+3A3-3FF': 'greek',
  'U+102-103,U+110-111,U+128-129,U+168-169,U+1A0-1A1,U+1AF-1B0,U+300-301,U+303-304,U+308-309,U+323,U+329,U+1EA0-1EF9,U+20AB':
    'vietnamese',
};

const failures = [];
function check(condition, what) {
  if (!condition) failures.push(what);
}

async function buildPage(dir) {
  await build({ root: pageRoot, logLevel: 'warn', build: { outDir: dir, emptyOutDir: true } });
}

async function listFiles(dir, prefix = '') {
  const entries = await readdir(join(dir, prefix), { withFileTypes: true });
  const files = [];
  for (const entry of entries) {
    const path = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) files.push(...(await listFiles(dir, path)));
    else files.push(path);
  }
  return files;
}

function serve(dir) {
  const requested = [];
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = path === '/' ? '/index.html' : path;
    // The engine asks for an icon by itself; the document names none.
    if (file === '/favicon.ico') return response.writeHead(204).end();
    requested.push(file);
    try {
      if (file.includes('..')) throw new Error('outside');
      const body = await readFile(join(dir, file));
      response.writeHead(200, { 'content-type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((done) =>
    server.listen(0, '127.0.0.1', () => done({ server, requested, origin: `http://127.0.0.1:${server.address().port}` })),
  );
}

/** The style sheet's structure as the engine parsed it. */
function sheetOutline() {
  const sheet = [...document.styleSheets].find((s) => s.href && s.href.endsWith('.css'));
  const rules = [...sheet.cssRules];
  return {
    kinds: rules.map((rule) => rule.constructor.name),
    fontFaces: rules
      .filter((rule) => rule instanceof CSSFontFaceRule)
      .map((rule) => `${rule.style.getPropertyValue('font-family')} ${rule.style.getPropertyValue('font-weight')}`),
    selectors: rules.filter((rule) => rule instanceof CSSStyleRule).map((rule) => rule.selectorText),
  };
}

function computed([selector, properties]) {
  const element = document.querySelector(selector);
  if (!element) return null;
  const style = getComputedStyle(element);
  return Object.fromEntries(properties.map((name) => [name, style.getPropertyValue(name)]));
}

async function openScenario(browser, origin, bridgeSource, scenario, viewport) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  await page.addInitScript({ content: `${bridgeSource}\ninstallFakeBridge(${JSON.stringify(scenario)});` });
  await page.goto(`${origin}/`);
  await page.waitForSelector('[data-testid="app-version"]:has-text("v0.1.10")');
  await page.evaluate(() => document.fonts.ready);
  return { context, page, problems };
}

async function shoot(page, name) {
  await page.evaluate(() => document.fonts.ready);
  const path = join(outDir, `${name}.png`);
  await page.screenshot({ path, fullPage: true });
  return path;
}

async function main() {
  if (!existsSync(CHROMIUM)) {
    console.error(`browser check: ${CHROMIUM} is missing (install the Debian package chromium)`);
    process.exit(1);
  }
  const distDir = await mkdtemp(join(tmpdir(), 'quorvane-page-'));
  await mkdir(outDir, { recursive: true });
  const bridgeSource = await readFile(join(here, 'fake-bridge.js'), 'utf8');
  let browser;
  let served;
  try {
    await buildPage(distDir);
    const files = await listFiles(distDir);
    const script = files.find((f) => /^assets\/index-[\w-]{8}\.js$/.test(f));
    const sheet = files.find((f) => /^assets\/index-[\w-]{8}\.css$/.test(f));
    const scriptBytes = (await readFile(join(distDir, script))).length;
    const sheetText = await readFile(join(distDir, sheet), 'utf8');
    const html = await readFile(join(distDir, 'index.html'), 'utf8');
    console.log(`browser check: script ${scriptBytes} bytes, style sheet ${Buffer.byteLength(sheetText)} bytes, ${files.length} files`);

    // The asset set: the document, one script, one style sheet and 34 fonts, each named once.
    const named = new Set([...`${html}\n${sheetText}`.matchAll(/\/assets\/[\w.-]+/g)].map((m) => m[0].slice(1)));
    check(files.length === 37, `37 built files, got ${files.length}`);
    check(files.filter((f) => /\.woff2?$/.test(f)).length === 34, '34 font files');
    for (const file of files) if (file !== 'index.html') check(named.has(file), `${file} is named by the document or the style sheet`);
    for (const file of named) check(files.includes(file), `${file} named but not built`);
    check((sheetText.match(/data:font\/woff2?;base64,/g) ?? []).length === 6, 'six fonts inline');
    check(DOCUMENT_SHAPE.test(html), `document shape:\n${html}`);
    const subsets = [...sheetText.matchAll(/unicode-range:([^;}]+)/g)].map((m) => SUBSET_OF_RANGE[m[1]] ?? m[1]);
    const expectedSubsets = [
      ...Array(4).fill(['latin-ext', 'latin']).flat(),
      ...Array(2).fill(['cyrillic-ext', 'cyrillic', 'greek', 'vietnamese', 'latin-ext', 'latin']).flat(),
    ];
    check(subsets.join() === expectedSubsets.join(), `font subsets in order, got ${subsets.join()}`);
    const descriptors = [...sheetText.matchAll(/@font-face\{([^}]*)\}/g)].map((m) =>
      m[1].replace(/url\([^)]*\)/g, 'url()').split(';').map((declaration) => declaration.split(':')[0]).join(),
    );
    check(
      descriptors.length === 20 &&
        descriptors.every((names) => names === 'font-family,font-style,font-display,font-weight,src,unicode-range'),
      'font-face descriptors in order',
    );

    served = await serve(distDir);
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
    const desktop = { width: 960, height: 780 };

    // 1. Empty state.
    {
      const { context, page, problems } = await openScenario(browser, served.origin, bridgeSource, 'empty', desktop);
      const outline = await page.evaluate(sheetOutline);
      check(outline.kinds.filter((k) => k === 'CSSFontFaceRule').length === 20, '20 font-face rules');
      check(outline.kinds.slice(0, 20).every((k) => k === 'CSSFontFaceRule'), 'font faces first');
      check(outline.selectors[0] === ':root', 'custom properties right after the font faces');
      check(outline.selectors.length === 64, `1 + 63 style rules, got ${outline.selectors.length}`);
      check(
        outline.fontFaces.join('|') ===
          ['400', '400', '500', '500', '600', '600', '700', '700'].map((w) => `"DM Sans" ${w}`)
            .concat(Array(6).fill('"JetBrains Mono" 400'), Array(6).fill('"JetBrains Mono" 500'))
            .join('|'),
        `font-face order: ${outline.fontFaces.join(', ')}`,
      );
      const body = await page.evaluate(computed, ['body', ['background-color', 'color', 'font-size']]);
      check(body['background-color'] === 'rgb(14, 15, 16)' && body.color === 'rgb(232, 233, 235)', 'dark body');
      const shell = await page.evaluate(computed, ['.shell', ['width']]);
      check(shell.width === '720px', `shell 720px wide, got ${shell.width}`);
      const mark = await page.evaluate(() => document.querySelector('.empty .mark').getBoundingClientRect().height);
      check(mark > 0, 'empty mark visible');
      const footer = await page.evaluate(() => {
        const rect = document.querySelector('.app-version').getBoundingClientRect();
        return { bottom: rect.bottom, height: window.innerHeight };
      });
      check(Math.abs(footer.bottom + 24 - footer.height) < 1, `footer at the window bottom (${footer.bottom} of ${footer.height})`);
      const sansLoaded = await page.evaluate(() => document.fonts.check('14px "DM Sans"'));
      check(sansLoaded, 'DM Sans loaded');
      console.log(`  ${await shoot(page, 'empty-state')}`);
      check(problems.length === 0, `empty: ${problems.join('; ')}`);
      await context.close();
    }

    // 2. Query screen with a result and its parts.
    {
      const { context, page, problems } = await openScenario(browser, served.origin, bridgeSource, 'query', desktop);
      await page.fill('[data-testid="query-input"]', '7 1/5 2/3 1/4 1/2');
      await page.click('[data-testid="compose-button"]');
      await page.click('[data-testid="toggle-parts"]');
      await page.waitForSelector('[data-testid="parts-list"]');
      const chipName = await page.evaluate(() => {
        const el = document.querySelector('[data-testid="archive-name"]');
        return { width: el.getBoundingClientRect().width, clipped: el.scrollWidth > el.clientWidth };
      });
      check(chipName.width <= 200 && chipName.clipped, `long archive name cut at 200px (${chipName.width})`);
      const label = await page.evaluate(computed, ['.part .kind', ['text-transform', 'font-family']]);
      check(label['text-transform'] === 'uppercase', 'part headings in upper case');
      const partText = await page.evaluate(computed, ['.part .text', ['white-space']]);
      check(partText['white-space'] === 'pre-wrap', 'part texts keep line breaks');
      await page.mouse.move(0, 0);
      const ghost = await page.evaluate(computed, ['[data-testid="toggle-parts"]', ['background-color', 'justify-self']]);
      check(ghost['background-color'] === 'rgba(0, 0, 0, 0)', 'ghost buttons are transparent');
      const calls = await page.evaluate(() => window.__bridgeCalls.filter((c) => c.command === 'compose_query'));
      check(JSON.stringify(calls) === JSON.stringify([{ command: 'compose_query', args: { query: '7 1/5 2/3 1/4 1/2' } }]), 'compose sent the typed query');
      console.log(`  ${await shoot(page, 'query-result-parts')}`);
      check(problems.length === 0, `query: ${problems.join('; ')}`);
      await context.close();
    }

    // 3. An error with a suggestion.
    {
      const { context, page, problems } = await openScenario(browser, served.origin, bridgeSource, 'error', desktop);
      await page.fill('[data-testid="query-input"]', '7 9lvl1');
      await page.click('[data-testid="compose-button"]');
      await page.waitForSelector('[data-testid="error-box"] .sug');
      const code = await page.evaluate(computed, ['[data-testid="error-code"]', ['text-transform', 'color']]);
      check(code['text-transform'] === 'uppercase' && code.color === 'rgb(249, 112, 102)', 'error code line');
      const text = await page.innerText('[data-testid="error-code"]');
      check(text === 'LEVEL_OUT_OF_RANGE', `error code shown in upper case, got ${text}`);
      console.log(`  ${await shoot(page, 'error-suggestion')}`);
      check(problems.length === 0, `error: ${problems.join('; ')}`);
      await context.close();
    }

    // 4. The guide, at the window size and in the smallest window.
    for (const [name, viewport] of [
      ['guide', desktop],
      ['guide-small-window', { width: 640, height: 520 }],
    ]) {
      const { context, page, problems } = await openScenario(browser, served.origin, bridgeSource, 'guide', viewport);
      await page.waitForSelector('[data-testid="getting-started-modal"]');
      const codeLine = await page.evaluate(computed, ['.guide-code', ['color', 'font-size', 'display']]);
      check(codeLine.color === 'rgb(232, 233, 235)' && codeLine['font-size'] === '12px' && codeLine.display === 'block', `guide query-format line in the text colour at 12px, got ${JSON.stringify(codeLine)}`);
      const inlineCode = await page.evaluate(computed, ['.guide-query p code', ['color', 'font-size']]);
      check(inlineCode.color === 'rgb(107, 140, 174)' && inlineCode['font-size'] === '11px', 'guide inline code in the accent');
      const box = await page.evaluate(() => {
        const rect = document.querySelector('.modal').getBoundingClientRect();
        return { height: rect.height, width: rect.width, inner: window.innerHeight };
      });
      check(box.height <= Math.min(box.inner * 0.9, 640) + 0.5, `dialog height ${box.height} within min(90vh, 40rem)`);
      check(box.width <= 512.5, `dialog width ${box.width} within 32rem`);
      console.log(`  ${await shoot(page, name)}`);
      if (name === 'guide') {
        await page.mouse.click(5, 5);
        await page.waitForSelector('[data-testid="getting-started-modal"]', { state: 'detached' });
        const stored = await page.evaluate(() => window.__bridgeCalls.map((c) => c.command).filter((c) => c.startsWith('plugin:store|')));
        check(JSON.stringify(stored.slice(-3)) === JSON.stringify(['plugin:store|load', 'plugin:store|set', 'plugin:store|save']), 'backdrop click stored the mark');
      }
      check(problems.length === 0, `${name}: ${problems.join('; ')}`);
      await context.close();
    }

    // 5. The smallest window: long unbroken text stays inside its box, and the guide is modal.
    {
      const small = { width: 640, height: 520 };
      const { context, page, problems } = await openScenario(browser, served.origin, bridgeSource, 'long', small);
      const overflow = (selectors) =>
        page.evaluate((list) => {
          const root = document.documentElement;
          const found = { page: root.scrollWidth - root.clientWidth };
          for (const selector of list) {
            const el = document.querySelector(selector);
            found[selector] = el ? el.scrollWidth - el.clientWidth : 'missing';
          }
          return found;
        }, selectors);
      const fits = (found) => Object.values(found).every((excess) => excess <= 0);

      await page.click('[data-testid="compose-button"]');
      await page.waitForSelector('[data-testid="error-box"] .sug');
      const errorOverflow = await overflow(['[data-testid="error-box"]', '[data-testid="error-message"]', '.errors .sug']);
      check(fits(errorOverflow), `a 400-character token in the error box fits at 640px: ${JSON.stringify(errorOverflow)}`);
      console.log(`  ${await shoot(page, 'long-error-small-window')}`);

      await page.click('[data-testid="random-button"]');
      await page.click('[data-testid="toggle-parts"]');
      await page.waitForSelector('[data-testid="parts-list"]');
      const resultOverflow = await overflow(['[data-testid="output-panel"]', '[data-testid="canonical-query"]', '.part:last-child .text']);
      check(fits(resultOverflow), `a 400-character token in the query line and a part fits at 640px: ${JSON.stringify(resultOverflow)}`);
      const name = await page.evaluate(() => {
        const el = document.querySelector('[data-testid="archive-name"]');
        return { title: el.title, text: el.textContent, clipped: el.scrollWidth > el.clientWidth };
      });
      check(name.clipped && name.title === name.text, `the cut archive name has its full text as title: ${JSON.stringify(name)}`);
      console.log(`  ${await shoot(page, 'long-result-small-window')}`);

      await page.focus('[data-testid="open-guide"]');
      await page.click('[data-testid="open-guide"]');
      await page.waitForSelector('[data-testid="getting-started-modal"]');
      const trapped = await page.evaluate(() => {
        const dialog = document.querySelector('.modal');
        const behind = [...document.querySelectorAll('button, textarea')].filter((el) => !dialog.contains(el));
        const escaped = [];
        for (const el of behind) {
          el.focus();
          if (!dialog.contains(document.activeElement)) escaped.push(el.dataset.testid);
        }
        return { count: behind.length, escaped, focused: document.activeElement.dataset.testid };
      });
      check(trapped.count >= 8 && trapped.escaped.length === 0 && trapped.focused === 'getting-started-close',
        `focus stays in the open guide: ${JSON.stringify(trapped)}`);
      // Shift+Tab from the dialog's first button does not reach the page behind it.
      await page.keyboard.press('Shift+Tab');
      const afterTab = await page.evaluate(() => {
        const el = document.activeElement;
        return el === document.body || document.querySelector('.modal').contains(el) ? 'inside' : el?.dataset.testid;
      });
      check(afterTab === 'inside', `Shift+Tab does not leave the guide for the page behind it, reached ${afterTab}`);
      await page.click('[data-testid="getting-started-close"]');
      await page.waitForSelector('[data-testid="getting-started-modal"]', { state: 'detached' });
      const back = await page.evaluate(() => document.activeElement?.dataset.testid);
      check(back === 'open-guide', `focus back on the Guide button after closing, got ${back}`);
      check(problems.length === 0, `long: ${problems.join('; ')}`);
      await context.close();
    }

    const missing = served.requested.filter((path) => !files.includes(path.slice(1)));
    check(missing.length === 0, `requests for unknown paths: ${missing.join(', ')}`);
  } finally {
    await browser?.close();
    served?.server.close();
    await rm(distDir, { recursive: true, force: true });
  }

  if (failures.length > 0) {
    console.error(`browser check: ${failures.length} failed\n - ${failures.join('\n - ')}`);
    process.exit(1);
  }
  console.log('browser check: all passed');
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

import { describe, expect, it } from 'vitest';
import readme from '../../README.md?raw';
import { LOADED, RESULT, answer, failWith, installBridge } from './fakeBridge';
import { byTestId, click, renderApp } from './helpers';

const ALL_TEST_IDS = [
  'app-shell', 'open-guide', 'archive-chip', 'archive-name', 'replace-archive', 'clear-archive',
  'boot-error', 'error-box', 'error-code', 'error-message', 'empty-state', 'upload-archive',
  'create-template', 'query-panel', 'query-input', 'range-hint', 'compose-button', 'random-button',
  'output-panel', 'canonical-query', 'copy-button', 'prompt-output', 'toggle-parts', 'parts-list',
  'app-version', 'getting-started-modal', 'getting-started-close', 'getting-started-dismiss',
];

const testIdsOnPage = () => [...document.querySelectorAll('[data-testid]')].map((el) => el.getAttribute('data-testid'));

// Displayed text: white space of the markup collapsed as the browser does.
const shown = (el: Element) => (el.textContent ?? '').replace(/\s+/g, ' ').trim();

describe('texts and hooks', () => {
  it('uses exactly the 28 fixed data-testid values across the screens', async () => {
    const seen = new Set<string | null>();
    installBridge().on('archive_status', failWith('boot failed')).on('plugin:store|get', answer([null, false]));
    const first = await renderApp();
    testIdsOnPage().forEach((id) => seen.add(id));
    first.unmount();

    installBridge(LOADED)
      .on('plugin:store|get', answer([null, false]))
      .on('archive_status', answer(LOADED))
      .on('compose_query', answer(RESULT))
      .on('random_compose', failWith({ code: 'x', message: 'y', suggestion: 'z' }));
    await renderApp();
    await click('getting-started-close');
    await click('compose-button');
    await click('toggle-parts');
    await click('open-guide');
    testIdsOnPage().forEach((id) => seen.add(id));
    await click('getting-started-close');
    await click('random-button');
    testIdsOnPage().forEach((id) => seen.add(id));
    expect([...seen].sort()).toEqual([...ALL_TEST_IDS].sort());
    expect(ALL_TEST_IDS).toHaveLength(28);
  });

  it('shows the empty state, header and hint texts exactly', async () => {
    installBridge();
    const view = await renderApp();
    expect(shown(document.querySelector('.brand h1')!)).toBe('Quorvane');
    expect(document.querySelector('.brand h1 span')).toBeTruthy();
    expect(shown(byTestId('open-guide'))).toBe('Guide');
    const empty = byTestId('empty-state');
    expect(shown(empty.querySelector('.mark')!)).toBe('No archive');
    expect(shown(empty.querySelector('h2')!)).toBe('Upload a prompt spreadsheet');
    expect(shown(empty.querySelector('p')!)).toBe(
      'Choose an existing `.xlsx` archive, or create a blank template with the right sheets and hint rows to fill in.',
    );
    expect(shown(byTestId('upload-archive'))).toBe('Upload archive');
    expect(shown(byTestId('create-template'))).toBe('Create blank archive');
    view.unmount();

    installBridge(LOADED);
    await renderApp();
    const panel = byTestId('query-panel');
    expect(shown(panel.querySelector('.label')!)).toBe('Query');
    expect(shown(panel.querySelector('.hint')!)).toBe(
      'Examples: 7 1lvl5 2lvl3 1lvl4 or 7 1/5 2/3 1/4 \u2014 row, then Outfit / Pose / Action / optional Scene',
    );
    expect([...panel.querySelectorAll('.hint code')].map(shown)).toEqual(['7 1lvl5 2lvl3 1lvl4', '7 1/5 2/3 1/4']);
    expect(byTestId('query-input').getAttribute('spellcheck')).toBe('false');
    expect(shown(byTestId('range-hint').querySelector('.label')!)).toBe('Archive ranges');
    expect(shown(byTestId('compose-button'))).toBe('Compose');
    expect(shown(byTestId('random-button'))).toBe('Random');
    expect(shown(byTestId('replace-archive'))).toBe('Replace');
    expect(shown(byTestId('clear-archive'))).toBe('Clear');
    expect(byTestId('clear-archive').className).toBe('btn ghost danger');
  });

  it('has a button for every button name the README uses', async () => {
    const usage = readme.split('\n## Using it\n')[1].split('\n## ')[0];
    const named = [...usage.matchAll(/\*\*([^*]+)\*\*/g)].map((match) => match[1]);
    const buttonTexts = () => [...document.querySelectorAll('button')].map(shown);
    installBridge().on('plugin:store|get', answer([null, false]));
    const empty = await renderApp();
    const onPage = new Set(buttonTexts());
    empty.unmount();
    installBridge(LOADED).on('compose_query', answer(RESULT));
    await renderApp();
    await click('compose-button');
    buttonTexts().forEach((text) => onPage.add(text));
    expect(named.length).toBeGreaterThanOrEqual(8);
    expect(named.filter((name) => !onPage.has(name))).toEqual([]);
  });

  it('shows the guide texts exactly', async () => {
    installBridge().on('plugin:store|get', answer([null, false]));
    await renderApp();
    const modal = byTestId('getting-started-modal');
    expect(modal.getAttribute('role')).toBe('presentation');
    const box = modal.querySelector('.modal')!;
    expect(box.getAttribute('role')).toBe('dialog');
    expect(box.getAttribute('aria-modal')).toBe('true');
    expect(box.getAttribute('aria-labelledby')).toBe('getting-started-title');
    expect(shown(document.getElementById('getting-started-title')!)).toBe('Getting started');
    expect(byTestId('getting-started-close').getAttribute('aria-label')).toBe('Close');
    expect(shown(byTestId('getting-started-close'))).toBe('Close');
    expect(shown(byTestId('getting-started-dismiss'))).toBe('Got it');

    const steps = [...modal.querySelectorAll('.guide-steps li')].map((li) => [
      shown(li.querySelector(':scope > strong')!),
      shown(li.querySelector(':scope > span')!),
    ]);
    expect(steps).toEqual([
      ['Upload an archive', 'Choose an existing .xlsx, or create a blank template with the required sheets and e.g. hint rows.'],
      [
        'Write a query',
        'Subject Excel row, then Outfit \u2192 Pose \u2192 Action \u2192 optional Scene. Or click Random for a valid sample within the archive ranges.',
      ],
      ['Compose', 'The prompt appears below. Use Copy for the clipboard, and Show parts to inspect each piece.'],
      ['Replace or Clear', 'Use the header chip when you want a different archive or to remove the stored one.'],
    ]);
    const inline = [...modal.querySelectorAll('.guide-steps span')].map((span) =>
      [...span.querySelectorAll('code, strong')].map((el) => `${el.tagName.toLowerCase()}:${shown(el)}`),
    );
    expect(inline).toEqual([['code:.xlsx', 'code:e.g.'], ['strong:Random'], ['strong:Copy', 'strong:Show parts'], []]);

    const [format, sheets] = [...modal.querySelectorAll('.guide-query')];
    expect(shown(format.querySelector('.label')!)).toBe('Query format');
    expect(shown(format.querySelector('.guide-code')!)).toBe('<excel-row> <level>lvl<index> \u2026');
    expect(shown(format.querySelector('p')!)).toBe(
      'Shorthand N/M equals NlvlM. Example: 2 1lvl1 2lvl1 1lvl2 or 7 1/5 2/3 1/4.',
    );
    expect([...format.querySelectorAll('p code')].map(shown)).toEqual(['N/M', 'NlvlM', '2 1lvl1 2lvl1 1lvl2', '7 1/5 2/3 1/4']);
    expect(shown(sheets.querySelector('.label')!)).toBe('Archive sheets');
    expect(shown(sheets.querySelector('p')!)).toBe(
      'Required: Subjects, Outfits, Poses, Actions, Scenes. Category names must end with L{level}-{index} (e.g. Outfit L1-01 \u2192 1lvl1).',
    );
    expect([...sheets.querySelectorAll('p strong')].map(shown)).toEqual(['Subjects', 'Outfits', 'Poses', 'Actions', 'Scenes']);
    expect([...sheets.querySelectorAll('p code')].map(shown)).toEqual(['L{level}-{index}', 'Outfit L1-01', '1lvl1']);
    // The guide is the shell's last child.
    expect(byTestId('app-shell').lastElementChild).toBe(modal);
  });

  it('shows the output panel texts and parts by label', async () => {
    installBridge(LOADED).on('compose_query', answer(RESULT));
    await renderApp();
    await click('compose-button');
    const output = byTestId('output-panel');
    expect(shown(output.querySelector('.label')!)).toBe('Composed prompt');
    expect(output.previousElementSibling).toBe(byTestId('query-panel'));
    await click('toggle-parts');
    expect(shown(byTestId('parts-list').querySelector('.part .kind')!)).toBe('Row 7 \u00b7 Ada');
  });
});

import { act, fireEvent } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { LOADED, NOT_LOADED, RESULT, answer, deferred, failWith, installBridge } from './fakeBridge';
import { byTestId, click, queryTestId, renderApp, settle } from './helpers';

const ACTION_BUTTONS_LOADED = ['replace-archive', 'clear-archive', 'compose-button', 'random-button'];
const ACTION_BUTTONS_EMPTY = ['upload-archive', 'create-template'];

const isDisabled = (id: string) => byTestId(id).hasAttribute('disabled');

async function typeQuery(text: string) {
  await act(async () => {
    fireEvent.input(byTestId('query-input'), { target: { value: text } });
  });
}

const errorShown = () => ({
  code: byTestId('error-code').textContent,
  message: byTestId('error-message').textContent,
  suggestion: byTestId('error-box').querySelector('.sug')?.textContent ?? null,
});

describe('import', () => {
  it('switches to the query screen and drops a shown result on success, from Upload and from Replace', async () => {
    const bridge = installBridge().on('import_archive', answer(LOADED));
    await renderApp();
    await click('upload-archive');
    expect(bridge.callsOf('import_archive')).toEqual([{}]);
    expect(byTestId('query-panel')).toBeTruthy();

    bridge.on('compose_query', answer(RESULT));
    await click('compose-button');
    expect(byTestId('output-panel')).toBeTruthy();

    bridge.on('import_archive', answer({ ...LOADED, originalName: 'second.xlsx' }));
    await click('replace-archive');
    expect(byTestId('archive-name').textContent).toBe('second.xlsx');
    expect(byTestId('archive-name').getAttribute('title')).toBe('second.xlsx');
    expect(queryTestId('output-panel')).toBeNull();
  });

  it('ends quietly when the open dialog is dismissed, leaving the result and an earlier error cleared', async () => {
    const bridge = installBridge(LOADED)
      .on('compose_query', answer(RESULT))
      .on('random_compose', failWith({ code: 'empty_catalog', message: 'nothing to draw', suggestion: null }));
    await renderApp();
    await click('compose-button');
    bridge.on('import_archive', failWith({ code: 'import_cancelled', message: 'import cancelled', suggestion: null }));
    await click('replace-archive');
    expect(queryTestId('error-box')).toBeNull();
    expect(byTestId('output-panel')).toBeTruthy();
    expect(byTestId('archive-name').textContent).toBe('my_archive.xlsx');

    // An error from an earlier action is cleared when the cancelled import begins.
    await click('random-button');
    expect(byTestId('error-box')).toBeTruthy();
    await click('replace-archive');
    expect(queryTestId('error-box')).toBeNull();
  });

  it('shows any other failure with code, message and suggestion and keeps the status', async () => {
    installBridge().on(
      'import_archive',
      failWith({ code: 'catalog', message: 'workbook has no subjects \u2014 is this a valid prompt archive?', suggestion: 'check the sheet names' }),
    );
    await renderApp();
    await click('upload-archive');
    expect(errorShown()).toEqual({
      code: 'catalog',
      message: 'workbook has no subjects \u2014 is this a valid prompt archive?',
      suggestion: 'Suggestion: check the sheet names',
    });
    expect(byTestId('empty-state')).toBeTruthy();
    const order = [...byTestId('app-shell').children].map((child) => child.getAttribute('data-testid') ?? child.tagName.toLowerCase());
    expect(order).toEqual(['header', 'error-box', 'empty-state', 'app-version']);
  });

  it('shows a shell refusal text as code unknown', async () => {
    installBridge().on('import_archive', failWith('Command import_archive not allowed'));
    await renderApp();
    await click('upload-archive');
    expect(errorShown()).toEqual({ code: 'unknown', message: 'Command import_archive not allowed', suggestion: null });
  });

  it('keeps the copy mark and the parts toggle through an import', async () => {
    const bridge = installBridge(LOADED)
      .on('compose_query', answer(RESULT))
      .on('plugin:clipboard-manager|write_text', answer(null));
    await renderApp();
    await click('compose-button');
    await click('copy-button');
    await click('toggle-parts');
    bridge.on('import_archive', failWith({ code: 'bad', message: 'broken workbook', suggestion: '' }));
    await click('replace-archive');
    expect(byTestId('copy-button').textContent).toBe('Copied');
    expect(byTestId('parts-list')).toBeTruthy();
    expect(byTestId('error-box').querySelector('.sug')).toBeNull();

    bridge.on('import_archive', answer(LOADED)).on('compose_query', answer({ ...RESULT, query: '7 1lvl1' }));
    await click('replace-archive');
    await click('compose-button');
    // showParts survives a successful import.
    expect(byTestId('parts-list')).toBeTruthy();
  });
});

describe('clear', () => {
  it('returns to the empty state, closes the parts and keeps the typed query for the next import', async () => {
    const bridge = installBridge(LOADED).on('compose_query', answer(RESULT)).on('clear_archive', answer(NOT_LOADED));
    await renderApp();
    await typeQuery('7 1/5 2/3 1/4');
    await click('compose-button');
    await click('toggle-parts');
    await click('clear-archive');
    expect(bridge.callsOf('clear_archive')).toEqual([{}]);
    expect(byTestId('empty-state')).toBeTruthy();
    expect(queryTestId('archive-chip')).toBeNull();

    bridge.on('import_archive', answer(LOADED));
    await click('upload-archive');
    expect((byTestId('query-input') as HTMLTextAreaElement).value).toBe('7 1/5 2/3 1/4');
    expect(queryTestId('output-panel')).toBeNull();
    await click('compose-button');
    expect(queryTestId('parts-list')).toBeNull();
    expect(byTestId('toggle-parts').textContent).toBe('Show parts');
  });

  it('shows a failure and keeps status and result', async () => {
    installBridge(LOADED)
      .on('compose_query', answer(RESULT))
      .on('clear_archive', failWith({ code: 'catalog', message: 'app data dir: permission denied', suggestion: null }));
    await renderApp();
    await click('compose-button');
    await click('clear-archive');
    expect(errorShown()).toEqual({ code: 'catalog', message: 'app data dir: permission denied', suggestion: null });
    expect(byTestId('output-panel')).toBeTruthy();
    expect(byTestId('archive-chip')).toBeTruthy();
  });
});

describe('create template', () => {
  it('shows nothing on success or when the save dialog is dismissed, and the error otherwise', async () => {
    const bridge = installBridge().on('export_archive_template', answer(null));
    await renderApp();
    await click('create-template');
    expect(bridge.callsOf('export_archive_template')).toEqual([{}]);
    expect(queryTestId('error-box')).toBeNull();

    bridge.on('export_archive_template', failWith({ code: 'export_cancelled', message: 'export cancelled', suggestion: null }));
    await click('create-template');
    expect(queryTestId('error-box')).toBeNull();

    bridge.on('export_archive_template', failWith(new Error('disk full')));
    await click('create-template');
    expect(errorShown()).toEqual({ code: 'unknown', message: 'disk full', suggestion: null });
  });

  it('does not treat import_cancelled as a quiet end of the template export', async () => {
    installBridge().on('export_archive_template', failWith({ code: 'import_cancelled', message: 'odd', suggestion: null }));
    await renderApp();
    await click('create-template');
    expect(byTestId('error-code').textContent).toBe('import_cancelled');
  });
});

describe('compose and random', () => {
  it('sends the query exactly as typed and shows prompt, canonical query and parts', async () => {
    const bridge = installBridge(LOADED).on('compose_query', answer(RESULT));
    await renderApp();
    await typeQuery('  7 1/5 2/3 1/4\n');
    await click('compose-button');
    expect(bridge.callsOf('compose_query')).toEqual([{ query: '  7 1/5 2/3 1/4\n' }]);
    expect((byTestId('prompt-output') as HTMLTextAreaElement).value).toBe(RESULT.prompt);
    expect(byTestId('prompt-output').hasAttribute('readonly')).toBe(true);
    expect(byTestId('canonical-query').textContent).toBe('Query: 7 1lvl5 2lvl3 1lvl4');
    expect(byTestId('toggle-parts').textContent).toBe('Show parts');
    expect(queryTestId('parts-list')).toBeNull();

    await click('toggle-parts');
    expect(byTestId('toggle-parts').textContent).toBe('Hide parts');
    const parts = [...byTestId('parts-list').querySelectorAll('.part')].map((part) => [
      part.querySelector('.kind')?.textContent,
      part.querySelector('.text')?.textContent,
    ]);
    expect(parts).toEqual(RESULT.parts.map((part) => [part.label, part.text]));
    await click('toggle-parts');
    expect(queryTestId('parts-list')).toBeNull();
  });

  it('sends the empty text for an empty field and drops the previous result on failure', async () => {
    const bridge = installBridge(LOADED).on('compose_query', answer(RESULT));
    await renderApp();
    await typeQuery('7 1/5');
    await click('compose-button');
    await typeQuery('');
    bridge.on(
      'compose_query',
      failWith({ code: 'empty_query', message: 'query is empty', suggestion: 'type a row and up to four modules' }),
    );
    await click('compose-button');
    expect(bridge.callsOf('compose_query')[1]).toEqual({ query: '' });
    expect(queryTestId('output-panel')).toBeNull();
    expect(errorShown()).toEqual({
      code: 'empty_query',
      message: 'query is empty',
      suggestion: 'Suggestion: type a row and up to four modules',
    });
    expect((byTestId('query-input') as HTMLTextAreaElement).value).toBe('');
  });

  it('Random puts the drawn canonical query into the field and a failed Random keeps the field', async () => {
    const bridge = installBridge(LOADED).on('random_compose', answer(RESULT));
    await renderApp();
    await typeQuery('my own text');
    await click('random-button');
    expect(bridge.callsOf('random_compose')).toEqual([{}]);
    expect((byTestId('query-input') as HTMLTextAreaElement).value).toBe('7 1lvl5 2lvl3 1lvl4');
    expect(byTestId('output-panel')).toBeTruthy();

    await typeQuery('typed again');
    bridge.on('random_compose', failWith({ code: 'no_archive', message: 'no archive loaded \u2014 upload an .xlsx prompt archive first' }));
    await click('random-button');
    expect(queryTestId('output-panel')).toBeNull();
    expect((byTestId('query-input') as HTMLTextAreaElement).value).toBe('typed again');
    expect(byTestId('error-box').querySelector('.sug')).toBeNull();
  });

  it('clears the error box when the next action starts', async () => {
    const pending = deferred();
    const bridge = installBridge(LOADED).on('compose_query', failWith({ code: 'bad_token', message: 'bad token', suggestion: null }));
    await renderApp();
    await click('compose-button');
    expect(byTestId('error-box')).toBeTruthy();
    bridge.on('compose_query', () => pending.promise);
    await click('compose-button');
    expect(queryTestId('error-box')).toBeNull();
    pending.resolve(RESULT);
    await settle();
  });
});

describe('busy', () => {
  it('disables the six action buttons while an action waits, and nothing else', async () => {
    const pending = deferred();
    const bridge = installBridge().on('import_archive', () => pending.promise);
    await renderApp();
    await click('upload-archive');
    for (const id of ACTION_BUTTONS_EMPTY) expect(isDisabled(id)).toBe(true);
    expect(isDisabled('open-guide')).toBe(false);
    await click('open-guide');
    expect(byTestId('getting-started-modal')).toBeTruthy();
    await click('getting-started-dismiss');
    pending.resolve(LOADED);
    await settle();
    for (const id of ACTION_BUTTONS_LOADED) expect(isDisabled(id)).toBe(false);

    const composing = deferred();
    bridge
      .on('compose_query', answer(RESULT))
      .on('plugin:clipboard-manager|write_text', answer(null));
    await click('compose-button');
    bridge.on('random_compose', () => composing.promise);
    await click('random-button');
    for (const id of ACTION_BUTTONS_LOADED) expect(isDisabled(id)).toBe(true);
    // Copy, the parts toggle and the query field stay usable.
    for (const id of ['copy-button', 'toggle-parts', 'query-input']) expect(isDisabled(id)).toBe(false);
    await typeQuery('typed while busy');
    await click('toggle-parts');
    expect(byTestId('parts-list')).toBeTruthy();
    await click('copy-button');
    expect(bridge.callsOf('plugin:clipboard-manager|write_text')).toHaveLength(1);

    composing.reject({ code: 'empty_catalog', message: 'nothing to draw', suggestion: null });
    await settle();
    for (const id of ACTION_BUTTONS_LOADED) expect(isDisabled(id)).toBe(false);
    expect((byTestId('query-input') as HTMLTextAreaElement).value).toBe('typed while busy');
  });
});

describe('copy', () => {
  it('writes the prompt, marks Copied until the next Compose or Random, and copies again', async () => {
    const bridge = installBridge(LOADED)
      .on('compose_query', answer(RESULT))
      .on('random_compose', answer(RESULT))
      .on('plugin:clipboard-manager|write_text', answer(null));
    await renderApp();
    await click('compose-button');
    expect(byTestId('copy-button').textContent).toBe('Copy');
    expect(byTestId('output-panel').className).toBe('panel');
    await click('copy-button');
    expect(bridge.callsOf('plugin:clipboard-manager|write_text')).toEqual([{ text: RESULT.prompt }]);
    expect(byTestId('copy-button').textContent).toBe('Copied');
    expect(byTestId('output-panel').className).toBe('panel copied');
    await click('copy-button');
    expect(bridge.callsOf('plugin:clipboard-manager|write_text')).toHaveLength(2);

    await click('compose-button');
    expect(byTestId('copy-button').textContent).toBe('Copy');
    await click('copy-button');
    await click('random-button');
    expect(byTestId('copy-button').textContent).toBe('Copy');
  });

  it('changes nothing when the clipboard write fails', async () => {
    installBridge(LOADED)
      .on('compose_query', answer(RESULT))
      .on('plugin:clipboard-manager|write_text', failWith('Command plugin:clipboard-manager|write_text not allowed by ACL'));
    await renderApp();
    await click('compose-button');
    await click('copy-button');
    expect(byTestId('copy-button').textContent).toBe('Copy');
    expect(queryTestId('error-box')).toBeNull();
  });
});

import { render } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { App } from '../src/App';
import { mountApp } from '../src/mount';
import { LOADED, answer, deferred, failWith, installBridge } from './fakeBridge';
import { byTestId, click, queryTestId, renderApp, settle } from './helpers';

describe('start-up', () => {
  it('starts the four requests at once, before any of them answers', async () => {
    const bridge = installBridge();
    const never = deferred().promise;
    for (const command of ['archive_status', 'plugin:app|version', 'is_e2e_session']) bridge.on(command, () => never);
    render(<App />);
    await settle();
    expect(bridge.commands().sort()).toEqual(['archive_status', 'is_e2e_session', 'is_e2e_session', 'plugin:app|version']);
    expect(bridge.callsOf('archive_status')).toEqual([{}]);
    expect(bridge.callsOf('plugin:app|version')).toEqual([{}]);
    // Before the status arrives: empty state, no chip, empty footer.
    expect(byTestId('empty-state')).toBeTruthy();
    expect(queryTestId('archive-chip')).toBeNull();
    expect(byTestId('app-version').textContent).toBe('');
  });

  it('asks the store and the updater after is_e2e_session answers false', async () => {
    const bridge = installBridge();
    await renderApp();
    expect(bridge.callsOf('plugin:store|load')).toEqual([{ path: 'settings.json', options: { autoSave: true } }]);
    expect(bridge.callsOf('plugin:store|get')).toEqual([{ rid: 7, key: 'gettingStartedSeen' }]);
    expect(bridge.callsOf('plugin:updater|check')).toEqual([{}]);
    expect(bridge.callsOf('plugin:store|set')).toEqual([]);
    expect(queryTestId('getting-started-modal')).toBeNull();
  });

  it('shows the version behind a v, and nothing when the request fails or answers an empty text', async () => {
    installBridge();
    const view = await renderApp();
    expect(byTestId('app-version').textContent).toBe('v0.1.10');
    view.unmount();

    installBridge().on('plugin:app|version', failWith('Command plugin:app|version not allowed by ACL'));
    const failed = await renderApp();
    expect(byTestId('app-version').textContent).toBe('');
    expect(queryTestId('error-box')).toBeNull();
    failed.unmount();

    installBridge().on('plugin:app|version', answer(''));
    await renderApp();
    expect(byTestId('app-version').textContent).toBe('');
  });

  it('shows the query screen with chip and ranges for a loaded archive', async () => {
    installBridge(LOADED);
    await renderApp();
    expect(queryTestId('empty-state')).toBeNull();
    expect(byTestId('archive-name').textContent).toBe('my_archive.xlsx');
    expect(byTestId('query-panel')).toBeTruthy();
    const rows = [...byTestId('range-hint').querySelectorAll('.range-row')].map((row) => [
      row.querySelector('dt')?.textContent,
      row.querySelector('dd')?.textContent,
    ]);
    expect(rows).toEqual([
      ['Subjects', 'rows 2\u201340'],
      ['Outfit', 'levels 1\u20133 \u00b7 indexes 1\u201312'],
      ['Pose', 'levels 1\u20132 \u00b7 indexes 1\u20134'],
      ['Action', 'levels 1\u20131 \u00b7 indexes 1\u20135'],
    ]);
    expect(queryTestId('output-panel')).toBeNull();
  });

  it('names a loaded archive without a stored name "prompt archive" and leaves out the range hint without ranges', async () => {
    installBridge({ ...LOADED, originalName: null, importedAt: null, ranges: null });
    await renderApp();
    expect(byTestId('archive-name').textContent).toBe('prompt archive');
    expect(queryTestId('range-hint')).toBeNull();
  });

  it.each([
    ['no stored name', null, 'prompt archive'],
    ['a name too long for the chip', `${'very_long_archive_name_'.repeat(12)}.xlsx`, `${'very_long_archive_name_'.repeat(12)}.xlsx`],
  ])('gives the archive name in the chip its full text as hover title: %s', async (_name, originalName, shownName) => {
    installBridge({ ...LOADED, originalName });
    await renderApp();
    expect(byTestId('archive-name').getAttribute('title')).toBe(shownName);
    expect(byTestId('archive-name').textContent).toBe(shownName);
  });

  it('treats only the boolean true in loaded as loaded', async () => {
    installBridge({ ...LOADED, loaded: 'true' as unknown as boolean });
    await renderApp();
    expect(byTestId('empty-state')).toBeTruthy();
  });

  it('keeps a failed status as the boot error box for the page life, also above a later query screen', async () => {
    const bridge = installBridge().on(
      'archive_status',
      failWith({ code: 'catalog', message: 'poisoned lock: another task failed inside', suggestion: 'restart' }),
    );
    await renderApp();
    const boot = byTestId('boot-error');
    expect(boot.querySelector('.code')?.textContent).toBe('boot');
    expect(boot.querySelector('.msg')?.textContent).toBe('poisoned lock: another task failed inside');
    expect(boot.querySelector('.sug')).toBeNull();
    expect(queryTestId('error-box')).toBeNull();
    expect(byTestId('empty-state')).toBeTruthy();

    bridge.on('import_archive', answer(LOADED));
    await click('upload-archive');
    const shell = byTestId('app-shell');
    const order = [...shell.children].map((child) => child.getAttribute('data-testid') ?? child.tagName.toLowerCase());
    expect(order).toEqual(['header', 'boot-error', 'query-panel', 'app-version']);
  });

  it('shows a refused status request as a boot error with the refusal text', async () => {
    installBridge().on('archive_status', failWith('Command archive_status not allowed'));
    await renderApp();
    expect(byTestId('boot-error').querySelector('.msg')?.textContent).toBe('Command archive_status not allowed');
  });

  it('refuses to mount without the #app element', () => {
    expect(() => mountApp(null)).toThrow('Missing #app root');
  });
});

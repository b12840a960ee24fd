import { act, fireEvent } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { LOADED, RESULT, answer, deferred, failWith, installBridge } from './fakeBridge';
import { byTestId, click, queryTestId, renderApp, settle } from './helpers';

const STORE_WRITES = [
  { command: 'plugin:store|load', args: { path: 'settings.json', options: { autoSave: true } } },
  { command: 'plugin:store|set', args: { rid: 7, key: 'gettingStartedSeen', value: true } },
  { command: 'plugin:store|save', args: { rid: 7 } },
];

const storeCalls = (bridge: ReturnType<typeof installBridge>) =>
  bridge.calls.filter((call) => call.command.startsWith('plugin:store|'));

describe('first-run guide at start-up', () => {
  it.each([
    ['the key is absent', answer([null, false])],
    ['the value is the text "true"', answer(['true', true])],
    ['the value is the number 1', answer([1, true])],
    ['reading fails', failWith({ code: 'store', message: 'unreadable', suggestion: null })],
    ['the answer is not a pair', answer(null)],
  ])('opens when %s', async (_name, getHandler) => {
    installBridge().on('plugin:store|get', getHandler);
    await renderApp();
    expect(byTestId('getting-started-modal')).toBeTruthy();
  });

  it('opens when the store cannot be opened', async () => {
    const bridge = installBridge().on('plugin:store|load', failWith('Command plugin:store|load not allowed by ACL'));
    await renderApp();
    expect(byTestId('getting-started-modal')).toBeTruthy();
    expect(bridge.callsOf('plugin:store|get')).toEqual([]);
  });

  it('stays closed when the boolean true is stored', async () => {
    installBridge();
    await renderApp();
    expect(queryTestId('getting-started-modal')).toBeNull();
  });

  it('goes on as a normal session when is_e2e_session fails', async () => {
    const bridge = installBridge()
      .on('is_e2e_session', failWith('Command is_e2e_session not allowed'))
      .on('plugin:store|get', answer([null, false]));
    await renderApp();
    expect(byTestId('getting-started-modal')).toBeTruthy();
    expect(bridge.callsOf('plugin:updater|check')).toEqual([{}]);
  });

  it('in automation mode neither opens nor reads the store nor checks for updates, but the Guide button works', async () => {
    const bridge = installBridge().on('is_e2e_session', answer(true)).on('plugin:store|get', answer([null, false]));
    await renderApp();
    expect(queryTestId('getting-started-modal')).toBeNull();
    expect(bridge.commands().filter((command) => command.startsWith('plugin:store|') || command.startsWith('plugin:updater|'))).toEqual([]);
    await click('open-guide');
    expect(byTestId('getting-started-modal')).toBeTruthy();
    await click('getting-started-dismiss');
    expect(storeCalls(bridge)).toEqual(STORE_WRITES);
  });
});

describe('closing the guide', () => {
  it.each([
    ['the Close button', 'getting-started-close'],
    ['the Got it button', 'getting-started-dismiss'],
    ['a click on the backdrop', 'getting-started-modal'],
  ])('%s closes it at once and stores the mark once', async (_name, target) => {
    const saving = deferred();
    const bridge = installBridge().on('plugin:store|get', answer([null, false])).on('plugin:store|save', () => saving.promise);
    await renderApp();
    const readsAtStart = storeCalls(bridge).length;
    await click(target);
    // Closed while the save is still pending: the page does not wait for the store.
    expect(queryTestId('getting-started-modal')).toBeNull();
    expect(storeCalls(bridge).slice(readsAtStart)).toEqual(STORE_WRITES);
    saving.resolve(null);
    await settle();
  });

  it('does not close on clicks inside the dialog box or on any key', async () => {
    const bridge = installBridge();
    await renderApp();
    await click('open-guide');
    const modal = byTestId('getting-started-modal');
    for (const selector of ['.modal', 'h2', '.guide-steps li', '.guide-code', '.guide-query p']) {
      await act(async () => {
        (modal.querySelector(selector) as HTMLElement).click();
      });
    }
    await act(async () => {
      fireEvent.keyDown(document, { key: 'Escape' });
      fireEvent.keyDown(modal, { key: 'Escape' });
    });
    await settle();
    expect(byTestId('getting-started-modal')).toBeTruthy();
    expect(bridge.callsOf('plugin:store|set')).toEqual([]);
  });

  it('opening with the Guide button reads nothing, and each close writes the mark again', async () => {
    const bridge = installBridge();
    await renderApp();
    const before = storeCalls(bridge).length;
    await click('open-guide');
    expect(storeCalls(bridge).length).toBe(before);
    await click('getting-started-close');
    await click('open-guide');
    await click('getting-started-dismiss');
    expect(bridge.callsOf('plugin:store|set')).toHaveLength(2);
    expect(bridge.callsOf('plugin:store|save')).toHaveLength(2);
  });

  it.each([
    ['the store cannot be opened', 'plugin:store|load'],
    ['the mark cannot be written', 'plugin:store|set'],
    ['the store cannot be saved', 'plugin:store|save'],
  ])('closes quietly when %s', async (_name, failing) => {
    const bridge = installBridge().on('plugin:store|get', answer([null, false])).on(failing, failWith('disk full'));
    await renderApp();
    await click('getting-started-close');
    expect(queryTestId('getting-started-modal')).toBeNull();
    expect(queryTestId('error-box')).toBeNull();
    if (failing === 'plugin:store|load') expect(bridge.callsOf('plugin:store|set')).toEqual([]);
    if (failing === 'plugin:store|set') expect(bridge.callsOf('plugin:store|save')).toEqual([]);
  });

  it('keeps the error box of an action while the guide opens and closes', async () => {
    installBridge().on('import_archive', failWith({ code: 'catalog', message: 'broken', suggestion: null }));
    await renderApp();
    await click('upload-archive');
    await click('open-guide');
    await click('getting-started-close');
    expect(byTestId('error-code').textContent).toBe('catalog');
  });
});

describe('the guide is modal', () => {
  const modal = () => byTestId('getting-started-modal');
  const dialogHasFocus = () => modal().querySelector('.modal')!.contains(document.activeElement);
  // Everything of the page that is not the guide itself.
  const pageBehind = () => [...byTestId('app-shell').children].filter((child) => child !== queryTestId('getting-started-modal'));
  const controlsBehind = () =>
    [...document.querySelectorAll<HTMLElement>('button, textarea')].filter((el) => !modal().contains(el));

  it('makes every control behind it inert and moves the focus into the dialog', async () => {
    installBridge(LOADED).on('compose_query', answer(RESULT));
    await renderApp();
    await click('compose-button');
    await click('toggle-parts');
    await click('open-guide');

    expect(dialogHasFocus()).toBe(true);
    expect(document.activeElement).toBe(byTestId('getting-started-close'));
    // The header with Guide, Replace and Clear, the query panel and the output panel with Copy.
    expect(controlsBehind().length).toBeGreaterThanOrEqual(8);
    for (const control of controlsBehind()) expect(control.closest('[inert]'), control.outerHTML).not.toBeNull();
    for (const control of modal().querySelectorAll('button')) expect(control.closest('[inert]')).toBeNull();

    await click('getting-started-dismiss');
    expect(document.querySelectorAll('[inert]')).toHaveLength(0);
  });

  it.each([
    ['the Close button', 'getting-started-close'],
    ['the Got it button', 'getting-started-dismiss'],
    ['a click on the backdrop', 'getting-started-modal'],
  ])('gives the focus back to where it was when closed by %s', async (_name, closer) => {
    installBridge(LOADED);
    await renderApp();
    byTestId('query-input').focus();
    await click('open-guide');
    expect(dialogHasFocus()).toBe(true);
    await click(closer);
    expect(document.activeElement).toBe(byTestId('query-input'));
    expect(document.querySelectorAll('[inert]')).toHaveLength(0);
  });

  it('opened at start-up with nothing focused, leaves nothing focused when closed', async () => {
    installBridge().on('plugin:store|get', answer([null, false]));
    await renderApp();
    expect(dialogHasFocus()).toBe(true);
    await click('getting-started-close');
    expect(document.activeElement).toBe(document.body);
  });

  it('also shuts out a box that appears behind it while it is open', async () => {
    const importing = deferred();
    installBridge().on('import_archive', () => importing.promise);
    await renderApp();
    await click('upload-archive');
    await click('open-guide');
    importing.reject({ code: 'catalog', message: 'broken', suggestion: null });
    await settle();
    expect(byTestId('error-box').hasAttribute('inert')).toBe(true);
    for (const part of pageBehind()) expect(part.hasAttribute('inert'), part.outerHTML).toBe(true);
    await click('getting-started-close');
    expect(byTestId('error-box').hasAttribute('inert')).toBe(false);
  });
});

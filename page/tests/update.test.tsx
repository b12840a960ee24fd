import { describe, expect, it } from 'vitest';
import { answer, failWith, installBridge } from './fakeBridge';
import { byTestId, queryTestId, renderApp } from './helpers';

const OFFER = { version: '0.2.0', rid: 42, currentVersion: '0.1.10', date: null, body: 'fixes' };

const DIALOG_ARGS = {
  message: 'Update to v0.2.0 is available. Install and restart now?',
  title: 'Quorvane update',
  kind: 'info',
  buttons: { OkCancelCustom: ['Install & restart', 'Later'] },
};

const updateCommands = (bridge: ReturnType<typeof installBridge>) =>
  bridge.commands().filter((command) => /^plugin:(updater|dialog|process)\|/.test(command));

describe('update prompt', () => {
  it('shows no dialog when nothing is offered', async () => {
    const bridge = installBridge(); // check answers null
    await renderApp();
    expect(updateCommands(bridge)).toEqual(['plugin:updater|check']);
  });

  it('installs and restarts after "Install & restart"', async () => {
    const bridge = installBridge()
      .on('plugin:updater|check', answer(OFFER))
      .on('plugin:dialog|message', answer('Install & restart'))
      .on('plugin:updater|download_and_install', answer(null))
      .on('plugin:process|restart', answer(null));
    await renderApp();
    expect(updateCommands(bridge)).toEqual([
      'plugin:updater|check',
      'plugin:dialog|message',
      'plugin:updater|download_and_install',
      'plugin:process|restart',
    ]);
    expect(bridge.callsOf('plugin:dialog|message')).toEqual([DIALOG_ARGS]);
    const [install] = bridge.callsOf('plugin:updater|download_and_install');
    expect(Object.keys(install).sort()).toEqual(['onEvent', 'rid']);
    expect(install.rid).toBe(42);
    expect(install.onEvent).toMatch(/^__CHANNEL__:\d+$/);
    expect(bridge.callsOf('plugin:process|restart')).toEqual([{}]);
  });

  it.each([['Later'], ['Cancel'], [null], ['install & restart']])('declines on the answer %j', async (reply) => {
    const bridge = installBridge().on('plugin:updater|check', answer(OFFER)).on('plugin:dialog|message', answer(reply));
    await renderApp();
    expect(updateCommands(bridge)).toEqual(['plugin:updater|check', 'plugin:dialog|message']);
  });

  it.each([
    ['the check', 'plugin:updater|check', ['plugin:updater|check']],
    ['the question', 'plugin:dialog|message', ['plugin:updater|check', 'plugin:dialog|message']],
    [
      'the install',
      'plugin:updater|download_and_install',
      ['plugin:updater|check', 'plugin:dialog|message', 'plugin:updater|download_and_install'],
    ],
    [
      'the restart',
      'plugin:process|restart',
      ['plugin:updater|check', 'plugin:dialog|message', 'plugin:updater|download_and_install', 'plugin:process|restart'],
    ],
  ])('ends quietly when %s fails', async (_name, failing, expected) => {
    const bridge = installBridge(undefined)
      .on('plugin:updater|check', answer(OFFER))
      .on('plugin:dialog|message', answer('Install & restart'))
      .on('plugin:updater|download_and_install', answer(null))
      .on('plugin:process|restart', answer(null))
      .on(failing, failWith({ code: 'updater', message: 'network unreachable', suggestion: null }));
    await renderApp();
    expect(updateCommands(bridge)).toEqual(expected);
    expect(queryTestId('error-box')).toBeNull();
    expect(queryTestId('boot-error')).toBeNull();
    expect(byTestId('empty-state')).toBeTruthy();
  });

  it('may ask while the guide is open', async () => {
    const bridge = installBridge()
      .on('plugin:store|get', answer([null, false]))
      .on('plugin:updater|check', answer(OFFER))
      .on('plugin:dialog|message', answer('Later'));
    await renderApp();
    expect(byTestId('getting-started-modal')).toBeTruthy();
    expect(bridge.callsOf('plugin:dialog|message')).toHaveLength(1);
  });
});

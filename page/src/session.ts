// Start-up checks that automation mode switches off: the first-run guide and the update prompt.
import { invoke, newProgressChannel } from './ipc';
import { isGuideSeen } from './settings';

export const INSTALL_LABEL = 'Install & restart';
export const LATER_LABEL = 'Later';

interface UpdateDescription {
  version: string;
  rid: number;
}

/** True only when the back end answers true; a failure counts as a normal session. */
export async function isE2eSession(): Promise<boolean> {
  try {
    return (await invoke('is_e2e_session')) === true;
  } catch {
    return false;
  }
}

export async function shouldShowGuide(): Promise<boolean> {
  if (await isE2eSession()) return false;
  return !(await isGuideSeen());
}

/** Runs once per page load; every failure ends it without a trace on the page. */
export async function checkForUpdate(): Promise<void> {
  if (await isE2eSession()) return;
  try {
    const update = await invoke<UpdateDescription | null>('plugin:updater|check', {});
    if (update == null) return;
    const answer = await invoke('plugin:dialog|message', {
      message: `Update to v${update.version} is available. Install and restart now?`,
      title: 'Quorvane update',
      kind: 'info',
      buttons: { OkCancelCustom: [INSTALL_LABEL, LATER_LABEL] },
    });
    if (answer !== INSTALL_LABEL) return;
    await invoke('plugin:updater|download_and_install', { onEvent: newProgressChannel(), rid: update.rid });
    await invoke('plugin:process|restart');
  } catch {
    // The user keeps the running version; the next start asks again.
  }
}

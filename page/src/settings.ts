// The first-run guide's seen mark, kept by the settings store plug-in in "settings.json".
import { invoke } from './ipc';

const SETTINGS_FILE = 'settings.json';
const GUIDE_SEEN_KEY = 'gettingStartedSeen';

/** Opens the settings store and answers its resource id; opened anew for every use. */
export function loadSettingsStore(): Promise<number> {
  return invoke<number>('plugin:store|load', { path: SETTINGS_FILE, options: { autoSave: true } });
}

/** Seen only when the key exists and holds the boolean true; any failure counts as not seen. */
export async function isGuideSeen(): Promise<boolean> {
  try {
    const rid = await loadSettingsStore();
    const [value, exists] = await invoke<[unknown, boolean]>('plugin:store|get', { rid, key: GUIDE_SEEN_KEY });
    return exists === true && value === true;
  } catch {
    return false;
  }
}

/** Stores the mark; a failure is dropped, so the guide simply opens again at the next start. */
export async function markGuideSeen(): Promise<void> {
  try {
    const rid = await loadSettingsStore();
    await invoke('plugin:store|set', { rid, key: GUIDE_SEEN_KEY, value: true });
    await invoke('plugin:store|save', { rid });
  } catch {
    // Nothing to show and nothing to retry.
  }
}

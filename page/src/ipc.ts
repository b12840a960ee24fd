// The page's only road to the back end: the command bridge the window shell injects
// before any page script runs.

export type CommandArgs = Record<string, unknown>;

export interface CommandBridge {
  invoke(command: string, args: CommandArgs): Promise<unknown>;
}

declare global {
  interface Window {
    __QUORVANE_IPC__?: CommandBridge;
  }
}

/**
 * Sends one command with its argument object (an empty object when none is given) and
 * resolves with the command's JSON result, or rejects with the failure value: an error
 * record for a failed command, a text when the shell refuses the request.
 */
export function invoke<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  const bridge = window.__QUORVANE_IPC__;
  if (!bridge || typeof bridge.invoke !== 'function') {
    return Promise.reject(new Error('command bridge unavailable'));
  }
  try {
    return Promise.resolve(bridge.invoke(command, args)) as Promise<T>;
  } catch (thrown) {
    return Promise.reject(thrown);
  }
}

let lastChannelId = 0;

/**
 * Names a fresh progress channel for a long-running plug-in command. The page listens to
 * none of them; the shell may post progress to the name or drop it.
 */
export function newProgressChannel(): string {
  lastChannelId += 1;
  return `__CHANNEL__:${lastChannelId}`;
}

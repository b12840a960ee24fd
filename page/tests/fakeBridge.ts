// A stand-in for the window shell's command bridge: records every request and answers each
// command from a per-test handler.
import type { ArchiveStatus, ComposeResult } from '../src/types';
import type { CommandArgs, CommandBridge } from '../src/ipc';

export interface RecordedCall {
  command: string;
  args: CommandArgs;
}

type Handler = (args: CommandArgs) => unknown;

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A handler that fails with the given value (an error record, a text, an exception...). */
export const failWith = (value: unknown): Handler => () => Promise.reject(value);
export const answer = (value: unknown): Handler => () => Promise.resolve(value);

export class FakeBridge implements CommandBridge {
  readonly calls: RecordedCall[] = [];
  private readonly handlers = new Map<string, Handler>();

  on(command: string, handler: Handler): this {
    this.handlers.set(command, handler);
    return this;
  }

  invoke(command: string, args: CommandArgs): Promise<unknown> {
    this.calls.push({ command, args });
    const handler = this.handlers.get(command);
    if (!handler) return Promise.reject(`Command ${command} not allowed by ACL`);
    try {
      return Promise.resolve(handler(args));
    } catch (thrown) {
      return Promise.reject(thrown);
    }
  }

  callsOf(command: string): CommandArgs[] {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }
}

export const NOT_LOADED: ArchiveStatus = {
  loaded: false,
  originalName: null,
  importedAt: null,
  counts: null,
  ranges: null,
};

export const LOADED: ArchiveStatus = {
  loaded: true,
  originalName: 'my_archive.xlsx',
  importedAt: 1760000000,
  counts: { subjects: 39, outfits: 12, poses: 8, actions: 5, scenes: 0 },
  ranges: {
    subjects: { minRow: 2, maxRow: 40 },
    outfits: { minLevel: 1, maxLevel: 3, minIndex: 1, maxIndex: 12 },
    poses: { minLevel: 1, maxLevel: 2, minIndex: 1, maxIndex: 4 },
    actions: { minLevel: 1, maxLevel: 1, minIndex: 1, maxIndex: 5 },
    scenes: null,
  },
};

export const RESULT: ComposeResult = {
  prompt: 'Ada, tall woman, red coat, sitting, reading',
  parts: [
    { kind: 'subject', label: 'Row 7 · Ada', text: 'Ada, tall woman' },
    { kind: 'outfit', label: 'Outfit L1-5', text: 'red coat' },
    { kind: 'pose', label: 'Pose L2-3', text: 'sitting' },
    { kind: 'action', label: 'Action L1-4', text: 'reading' },
  ],
  query: '7 1lvl5 2lvl3 1lvl4',
};

/**
 * A bridge answering the start-up requests as a normal session with the guide already seen
 * and no update offered; tests override single commands.
 */
export function installBridge(status: ArchiveStatus = NOT_LOADED): FakeBridge {
  const bridge = new FakeBridge()
    .on('archive_status', answer(status))
    .on('plugin:app|version', answer('0.1.10'))
    .on('is_e2e_session', answer(false))
    .on('plugin:store|load', answer(7))
    .on('plugin:store|get', answer([true, true]))
    .on('plugin:store|set', answer(null))
    .on('plugin:store|save', answer(null))
    .on('plugin:updater|check', answer(null));
  window.__QUORVANE_IPC__ = bridge;
  return bridge;
}

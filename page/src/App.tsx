import { useEffect, useState } from 'preact/hooks';
import { BootError, ErrorBox } from './components/Errors';
import { EmptyState } from './components/EmptyState';
import { GettingStartedModal } from './components/GettingStartedModal';
import { Header } from './components/Header';
import { OutputPanel } from './components/OutputPanel';
import { QueryPanel } from './components/QueryPanel';
import { toPageError } from './errors';
import { invoke } from './ipc';
import { rangeRows } from './ranges';
import { checkForUpdate, shouldShowGuide } from './session';
import { markGuideSeen } from './settings';
import type { ArchiveStatus, ComposeResult, PageState } from './types';

const INITIAL_STATE: PageState = {
  status: null,
  bootError: null,
  appVersion: null,
  query: '',
  result: null,
  error: null,
  busy: false,
  copied: false,
  showParts: false,
  guideOpen: false,
};

const DEFAULT_ARCHIVE_NAME = 'prompt archive';

export function App() {
  const [state, setState] = useState<PageState>(INITIAL_STATE);
  // Answers arrive in any order; each one changes only its own fields of the latest state.
  const update = (changes: Partial<PageState>) => setState((previous) => ({ ...previous, ...changes }));

  useEffect(() => {
    invoke<ArchiveStatus>('archive_status').then(
      (status) => update({ status }),
      (failure) => update({ bootError: toPageError(failure).message }),
    );
    invoke<string>('plugin:app|version').then(
      (appVersion) => update({ appVersion }),
      () => undefined,
    );
    shouldShowGuide().then((open) => {
      if (open) update({ guideOpen: true });
    });
    void checkForUpdate();
  }, []);

  // The five archive and compose actions share one frame: busy while waiting, error cleared first.
  const runAction = async (first: Partial<PageState>, work: () => Promise<void>, onFailure: (failure: unknown) => void) => {
    update({ ...first, busy: true, error: null });
    try {
      await work();
    } catch (failure) {
      onFailure(failure);
    } finally {
      update({ busy: false });
    }
  };

  const showUnlessCancelled = (cancelCode: string) => (failure: unknown) => {
    const error = toPageError(failure);
    if (error.code !== cancelCode) update({ error });
  };

  const dropResultAndShow = (failure: unknown) => update({ result: null, error: toPageError(failure) });

  const onImport = () =>
    runAction(
      {},
      async () => {
        const status = await invoke<ArchiveStatus>('import_archive');
        update({ status, result: null });
      },
      showUnlessCancelled('import_cancelled'),
    );

  const onClear = () =>
    runAction(
      {},
      async () => {
        const status = await invoke<ArchiveStatus>('clear_archive');
        update({ status, result: null, showParts: false });
      },
      (failure) => update({ error: toPageError(failure) }),
    );

  const onCreateTemplate = () =>
    runAction(
      {},
      async () => {
        await invoke('export_archive_template');
      },
      showUnlessCancelled('export_cancelled'),
    );

  const onCompose = () => {
    const query = state.query;
    return runAction(
      { copied: false },
      async () => {
        const result = await invoke<ComposeResult>('compose_query', { query });
        update({ result });
      },
      dropResultAndShow,
    );
  };

  const onRandom = () =>
    runAction(
      { copied: false },
      async () => {
        const result = await invoke<ComposeResult>('random_compose');
        update({ query: result.query, result });
      },
      dropResultAndShow,
    );

  const onCopy = () => {
    const result = state.result;
    if (result === null) return;
    invoke('plugin:clipboard-manager|write_text', { text: result.prompt }).then(
      () => update({ copied: true }),
      () => undefined,
    );
  };

  const closeGuide = () => {
    update({ guideOpen: false });
    void markGuideSeen();
  };

  const { status, result } = state;
  const loaded = status !== null && status.loaded === true;
  const archiveName = status?.originalName ?? DEFAULT_ARCHIVE_NAME;
  const rows = status?.ranges ? rangeRows(status.ranges) : null;
  const version = typeof state.appVersion === 'string' && state.appVersion !== '' ? `v${state.appVersion}` : '';

  return (
    <div class="shell" data-testid="app-shell">
      <Header
        loaded={loaded}
        archiveName={archiveName}
        busy={state.busy}
        onOpenGuide={() => update({ guideOpen: true })}
        onImport={onImport}
        onClear={onClear}
      />
      {typeof state.bootError === 'string' && state.bootError !== '' && <BootError bootError={state.bootError} />}
      {state.error && <ErrorBox error={state.error} />}
      {!loaded && <EmptyState busy={state.busy} onImport={onImport} onCreateTemplate={onCreateTemplate} />}
      {loaded && (
        <QueryPanel
          busy={state.busy}
          query={state.query}
          rangeRows={rows}
          onQueryInput={(query) => update({ query })}
          onCompose={onCompose}
          onRandom={onRandom}
        />
      )}
      {loaded && result && (
        <OutputPanel
          result={result}
          copied={state.copied}
          showParts={state.showParts}
          onCopy={onCopy}
          onToggleParts={() => update({ showParts: !state.showParts })}
        />
      )}
      <footer class="app-version" data-testid="app-version">
        {version}
      </footer>
      <GettingStartedModal open={state.guideOpen} onClose={closeGuide} />
    </div>
  );
}

import { ArchiveChip } from './ArchiveChip';

interface HeaderProps {
  loaded: boolean;
  archiveName: string;
  busy: boolean;
  onOpenGuide: () => void;
  onImport: () => void;
  onClear: () => void;
}

export function Header({ loaded, archiveName, busy, onOpenGuide, onImport, onClear }: HeaderProps) {
  return (
    <header class="topbar">
      <div class="brand">
        <h1>
          Quor<span>vane</span>
        </h1>
      </div>
      <div class="topbar-actions">
        <button type="button" class="btn ghost" data-testid="open-guide" onClick={onOpenGuide}>
          Guide
        </button>
        {loaded && <ArchiveChip archiveName={archiveName} busy={busy} onImport={onImport} onClear={onClear} />}
      </div>
    </header>
  );
}

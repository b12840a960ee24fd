interface ArchiveChipProps {
  archiveName: string;
  busy: boolean;
  onImport: () => void;
  onClear: () => void;
}

export function ArchiveChip({ archiveName, busy, onImport, onClear }: ArchiveChipProps) {
  return (
    <div class="chip" data-testid="archive-chip">
      <span class="dot" />
      {/* The name may be cut with an ellipsis; the full name shows on hover. */}
      <strong data-testid="archive-name" title={archiveName}>
        {archiveName}
      </strong>
      <div class="chip-actions">
        <button class="btn ghost" data-testid="replace-archive" disabled={busy} onClick={onImport}>
          Replace
        </button>
        <button class="btn ghost danger" data-testid="clear-archive" disabled={busy} onClick={onClear}>
          Clear
        </button>
      </div>
    </div>
  );
}

interface EmptyStateProps {
  busy: boolean;
  onImport: () => void;
  onCreateTemplate: () => void;
}

export function EmptyState({ busy, onImport, onCreateTemplate }: EmptyStateProps) {
  return (
    <section class="panel empty" data-testid="empty-state">
      <div class="mark">No archive</div>
      <h2>Upload a prompt spreadsheet</h2>
      <p>
        Choose an existing `.xlsx` archive, or create a blank template with the right sheets and hint rows to fill
        in.
      </p>
      <div class="actions center">
        <button class="btn primary" data-testid="upload-archive" disabled={busy} onClick={onImport}>
          Upload archive
        </button>
        <button class="btn" data-testid="create-template" disabled={busy} onClick={onCreateTemplate}>
          Create blank archive
        </button>
      </div>
    </section>
  );
}

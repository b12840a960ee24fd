import { useLayoutEffect, useRef } from 'preact/hooks';

interface GettingStartedModalProps {
  open: boolean;
  onClose: () => void;
}

export function GettingStartedModal({ open, onClose }: GettingStartedModalProps) {
  return open ? <GuideDialog onClose={onClose} /> : null;
}

/** Marks or unmarks every sibling of the backdrop, i.e. the whole page behind the dialog. */
function setPageBehindInert(backdrop: Element, inert: boolean) {
  for (const sibling of backdrop.parentElement?.children ?? []) {
    if (sibling !== backdrop) sibling.toggleAttribute('inert', inert);
  }
}

function GuideDialog({ onClose }: { onClose: () => void }) {
  const backdrop = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);

  // Runs before the page is made inert, which would drop the focus and lose where it was.
  useLayoutEffect(() => {
    const returnTo = document.activeElement;
    const root = backdrop.current!;
    closeButton.current!.focus();
    return () => {
      setPageBehindInert(root, false);
      if (returnTo instanceof HTMLElement && returnTo.isConnected) returnTo.focus();
    };
  }, []);

  // After every render, so that a box appearing behind the open dialog (an action's error box,
  // say) is shut out as well.
  useLayoutEffect(() => setPageBehindInert(backdrop.current!, true));

  const onBackdropClick = (event: MouseEvent) => {
    // Only a click on the backdrop itself closes; clicks inside the box bubble up here too.
    if (event.target === event.currentTarget) onClose();
  };
  return (
    <div ref={backdrop} class="modal-backdrop" data-testid="getting-started-modal" role="presentation" onClick={onBackdropClick}>
      <div class="modal" role="dialog" aria-modal="true" aria-labelledby="getting-started-title">
        <div class="modal-head">
          <h2 id="getting-started-title">Getting started</h2>
          <button
            ref={closeButton}
            type="button"
            class="btn ghost"
            data-testid="getting-started-close"
            aria-label="Close"
            onClick={onClose}
          >
            Close
          </button>
        </div>
        <ol class="guide-steps">
          <li>
            <strong>Upload an archive</strong>
            <span>
              Choose an existing <code>.xlsx</code>, or create a blank template with the required sheets and{' '}
              <code>e.g.</code> hint rows.
            </span>
          </li>
          <li>
            <strong>Write a query</strong>
            <span>
              Subject Excel row, then Outfit {'\u2192'} Pose {'\u2192'} Action {'\u2192'} optional Scene. Or click{' '}
              <strong>Random</strong> for a valid sample within the archive ranges.
            </span>
          </li>
          <li>
            <strong>Compose</strong>
            <span>
              The prompt appears below. Use <strong>Copy</strong> for the clipboard, and <strong>Show parts</strong> to
              inspect each piece.
            </span>
          </li>
          <li>
            <strong>Replace or Clear</strong>
            <span>Use the header chip when you want a different archive or to remove the stored one.</span>
          </li>
        </ol>
        <div class="guide-query">
          <div class="label">Query format</div>
          <code class="guide-code">{'<excel-row> <level>lvl<index> \u2026'}</code>
          <p>
            Shorthand <code>N/M</code> equals <code>NlvlM</code>. Example: <code>2 1lvl1 2lvl1 1lvl2</code> or{' '}
            <code>7 1/5 2/3 1/4</code>.
          </p>
        </div>
        <div class="guide-query">
          <div class="label">Archive sheets</div>
          <p>
            Required: <strong>Subjects</strong>, <strong>Outfits</strong>, <strong>Poses</strong>,{' '}
            <strong>Actions</strong>, <strong>Scenes</strong>. Category names must end with{' '}
            <code>{'L{level}-{index}'}</code> (e.g. <code>Outfit L1-01</code> {'\u2192'} <code>1lvl1</code>).
          </p>
        </div>
        <div class="actions modal-actions">
          <button type="button" class="btn primary" data-testid="getting-started-dismiss" onClick={onClose}>
            Got it
          </button>
        </div>
      </div>
    </div>
  );
}

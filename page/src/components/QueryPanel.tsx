import type { RangeRow } from '../types';
import { RangeHint } from './RangeHint';

interface QueryPanelProps {
  busy: boolean;
  query: string;
  rangeRows: RangeRow[] | null;
  onQueryInput: (text: string) => void;
  onCompose: () => void;
  onRandom: () => void;
}

// Set as an attribute: the property form would drop "false" in some engines.
function noSpellcheck(field: HTMLTextAreaElement | null) {
  field?.setAttribute('spellcheck', 'false');
}

export function QueryPanel({ busy, query, rangeRows, onQueryInput, onCompose, onRandom }: QueryPanelProps) {
  return (
    <section class="panel" data-testid="query-panel">
      <div class="label">Query</div>
      <textarea
        ref={noSpellcheck}
        class="query"
        data-testid="query-input"
        value={query}
        onInput={(event) => onQueryInput(event.currentTarget.value)}
      />
      <p class="hint">
        Examples: <code>7 1lvl5 2lvl3 1lvl4</code> or <code>7 1/5 2/3 1/4</code>
        {' \u2014 row, then Outfit / Pose / Action / optional Scene'}
      </p>
      {rangeRows && <RangeHint rows={rangeRows} />}
      <div class="actions">
        <button type="button" class="btn primary" data-testid="compose-button" disabled={busy} onClick={onCompose}>
          Compose
        </button>
        <button type="button" class="btn" data-testid="random-button" disabled={busy} onClick={onRandom}>
          Random
        </button>
      </div>
    </section>
  );
}

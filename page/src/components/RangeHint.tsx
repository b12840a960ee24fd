import type { RangeRow } from '../types';

export function RangeHint({ rows }: { rows: RangeRow[] }) {
  return (
    <div class="range-hint" data-testid="range-hint">
      <div class="label">Archive ranges</div>
      <dl class="range-list">
        {rows.map((row) => (
          <div class="range-row" key={row.label}>
            <dt>{row.label}</dt>
            <dd>{row.value}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}

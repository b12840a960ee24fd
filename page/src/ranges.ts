import type { CatalogRanges, LevelIndexRange, RangeRow } from './types';

export function formatModuleRange(range: LevelIndexRange | null): string {
  if (range == null) return '(none)';
  return `levels ${range.minLevel}\u2013${range.maxLevel} \u00b7 indexes ${range.minIndex}\u2013${range.maxIndex}`;
}

export function rangeRows(ranges: CatalogRanges): RangeRow[] {
  const rows: RangeRow[] = [
    { label: 'Subjects', value: `rows ${ranges.subjects.minRow}\u2013${ranges.subjects.maxRow}` },
    { label: 'Outfit', value: formatModuleRange(ranges.outfits) },
    { label: 'Pose', value: formatModuleRange(ranges.poses) },
    { label: 'Action', value: formatModuleRange(ranges.actions) },
  ];
  if (ranges.scenes != null) {
    rows.push({ label: 'Scene', value: formatModuleRange(ranges.scenes) });
  }
  return rows;
}

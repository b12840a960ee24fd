import { describe, expect, it } from 'vitest';
import { toPageError } from '../src/errors';
import { formatModuleRange, rangeRows } from '../src/ranges';

describe('formatModuleRange', () => {
  it.each([
    [null, '(none)'],
    [{ minLevel: 1, maxLevel: 3, minIndex: 1, maxIndex: 12 }, 'levels 1\u20133 \u00b7 indexes 1\u201312'],
    [{ minLevel: 2, maxLevel: 2, minIndex: 10, maxIndex: 255 }, 'levels 2\u20132 \u00b7 indexes 10\u2013255'],
  ])('%j gives %s', (range, text) => {
    expect(formatModuleRange(range)).toBe(text);
  });
});

describe('rangeRows', () => {
  const level = { minLevel: 1, maxLevel: 3, minIndex: 1, maxIndex: 12 };

  it('lists Subjects to Scene in order when every sheet has entries', () => {
    const rows = rangeRows({
      subjects: { minRow: 2, maxRow: 40 },
      outfits: level,
      poses: level,
      actions: level,
      scenes: { minLevel: 1, maxLevel: 1, minIndex: 1, maxIndex: 2 },
    });
    expect(rows).toEqual([
      { label: 'Subjects', value: 'rows 2\u201340' },
      { label: 'Outfit', value: 'levels 1\u20133 \u00b7 indexes 1\u201312' },
      { label: 'Pose', value: 'levels 1\u20133 \u00b7 indexes 1\u201312' },
      { label: 'Action', value: 'levels 1\u20133 \u00b7 indexes 1\u201312' },
      { label: 'Scene', value: 'levels 1\u20131 \u00b7 indexes 1\u20132' },
    ]);
  });

  it('leaves the Scene row out and writes (none) for an empty module sheet', () => {
    const rows = rangeRows({ subjects: { minRow: 2, maxRow: 2 }, outfits: null, poses: level, actions: null, scenes: null });
    expect(rows.map((row) => row.label)).toEqual(['Subjects', 'Outfit', 'Pose', 'Action']);
    expect(rows[1].value).toBe('(none)');
    expect(rows[3].value).toBe('(none)');
  });
});

describe('toPageError', () => {
  it('uses a back-end error record unchanged', () => {
    const record = { code: 'level_out_of_range', message: 'Outfit level 9 is out of range', suggestion: 'use 1\u20133' };
    expect(toPageError(record)).toBe(record);
    const noSuggestion = { code: 'catalog', message: 'poisoned lock: another task failed inside' };
    expect(toPageError(noSuggestion)).toBe(noSuggestion);
  });

  it.each([
    ['a shell refusal text', 'Command plugin:log|log not allowed by ACL', 'Command plugin:log|log not allowed by ACL'],
    ['an exception', new TypeError('Load failed'), 'Load failed'],
    ['a number', 42, '42'],
    ['null', null, 'null'],
    ['undefined', undefined, 'undefined'],
    ['a record whose message is not text', { code: 'x', message: 5 }, '[object Object]'],
    ['an object without prototype', Object.create(null), '[object Object]'],
  ])('turns %s into code unknown', (_name, failure, message) => {
    expect(toPageError(failure)).toEqual({ code: 'unknown', message, suggestion: null });
  });
});

import type { PageError } from './types';

function isErrorRecord(value: unknown): value is PageError {
  if (value === null || typeof value !== 'object') return false;
  const record = value as Record<string, unknown>;
  return typeof record.code === 'string' && typeof record.message === 'string';
}

function textForm(value: unknown): string {
  try {
    return String(value);
  } catch {
    // Objects without a prototype cannot be turned into text by String().
    return Object.prototype.toString.call(value);
  }
}

/** Turns any failure value of a command or of the page's own code into the shown record. */
export function toPageError(failure: unknown): PageError {
  if (isErrorRecord(failure)) return failure;
  if (failure instanceof Error) return { code: 'unknown', message: failure.message, suggestion: null };
  return { code: 'unknown', message: textForm(failure), suggestion: null };
}

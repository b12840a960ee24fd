// Shapes of the back end's answers as the page receives them, and the page's own records.

export interface RowRange {
  minRow: number;
  maxRow: number;
}

export interface LevelIndexRange {
  minLevel: number;
  maxLevel: number;
  minIndex: number;
  maxIndex: number;
}

export interface CatalogRanges {
  subjects: RowRange;
  outfits: LevelIndexRange | null;
  poses: LevelIndexRange | null;
  actions: LevelIndexRange | null;
  scenes: LevelIndexRange | null;
}

export interface CatalogCounts {
  subjects: number;
  outfits: number;
  poses: number;
  actions: number;
  scenes: number;
}

export interface ArchiveStatus {
  loaded: boolean;
  originalName?: string | null;
  importedAt?: number | null;
  counts?: CatalogCounts | null;
  ranges?: CatalogRanges | null;
}

export interface PromptPart {
  kind: string;
  label: string;
  text: string;
}

export interface ComposeResult {
  prompt: string;
  parts: PromptPart[];
  query: string;
}

/** The error record shown in the error box; back-end records arrive in this shape. */
export interface PageError {
  code: string;
  message: string;
  suggestion?: string | null;
}

export interface RangeRow {
  label: string;
  value: string;
}

export interface PageState {
  status: ArchiveStatus | null;
  bootError: string | null;
  appVersion: string | null;
  query: string;
  result: ComposeResult | null;
  error: PageError | null;
  busy: boolean;
  copied: boolean;
  showParts: boolean;
  guideOpen: boolean;
}

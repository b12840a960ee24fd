import type { ComposeResult } from '../types';

interface OutputPanelProps {
  result: ComposeResult;
  copied: boolean;
  showParts: boolean;
  onCopy: () => void;
  onToggleParts: () => void;
}

export function OutputPanel({ result, copied, showParts, onCopy, onToggleParts }: OutputPanelProps) {
  return (
    <section class={copied ? 'panel copied' : 'panel'} data-testid="output-panel">
      <div class="output-head">
        <div>
          <div class="label">Composed prompt</div>
          <p class="canonical" data-testid="canonical-query">
            {`Query: ${result.query}`}
          </p>
        </div>
        <div class="actions">
          <button class="btn primary" data-testid="copy-button" onClick={onCopy}>
            {copied ? 'Copied' : 'Copy'}
          </button>
        </div>
      </div>
      <textarea class="prompt-out" data-testid="prompt-output" readOnly value={result.prompt} />
      <button class="btn ghost parts-toggle" data-testid="toggle-parts" onClick={onToggleParts}>
        {showParts ? 'Hide parts' : 'Show parts'}
      </button>
      {showParts && <PartsList result={result} />}
    </section>
  );
}

export function PartsList({ result }: { result: ComposeResult }) {
  return (
    <div class="parts" data-testid="parts-list">
      {result.parts.map((part) => (
        <div class="part" key={`${part.kind}\u0000${part.label}`}>
          <div class="kind">{part.label}</div>
          <div class="text">{part.text}</div>
        </div>
      ))}
    </div>
  );
}

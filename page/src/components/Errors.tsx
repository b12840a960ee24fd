import type { PageError } from '../types';

export function BootError({ bootError }: { bootError: string }) {
  return (
    <div class="errors" data-testid="boot-error">
      <div class="code">boot</div>
      <div class="msg">{bootError}</div>
    </div>
  );
}

export function ErrorBox({ error }: { error: PageError }) {
  const suggestion = error.suggestion;
  return (
    <div class="errors" data-testid="error-box">
      <div class="code" data-testid="error-code">
        {error.code}
      </div>
      <div class="msg" data-testid="error-message">
        {error.message}
      </div>
      {typeof suggestion === 'string' && suggestion !== '' && <div class="sug">{`Suggestion: ${suggestion}`}</div>}
    </div>
  );
}

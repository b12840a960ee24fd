import { render } from 'preact';
import { App } from './App';

export function mountApp(root: HTMLElement | null): void {
  if (!root) throw new Error('Missing #app root');
  render(<App />, root);
}

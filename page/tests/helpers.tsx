import { act, render, screen } from '@testing-library/preact';
import { App } from '../src/App';

/** Lets every answered request and the renders they cause run to the end. */
export async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await new Promise((done) => setTimeout(done, 0));
  });
}

export async function renderApp() {
  const view = render(<App />);
  await settle();
  return view;
}

export const byTestId = (id: string) => screen.getByTestId(id);
export const queryTestId = (id: string) => screen.queryByTestId(id);

export async function click(id: string) {
  await act(async () => {
    byTestId(id).click();
  });
  await settle();
}

/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';

const SCRIPT_BUDGET_BYTES = 40 * 1024;

// Prints the decoded sizes of the script module and the style sheet after each build, and
// warns when the script outgrows its budget.
function reportPageSizes(): Plugin {
  return {
    name: 'quorvane-page-sizes',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      for (const file of Object.values(bundle)) {
        const content = file.type === 'chunk' ? file.code : file.source;
        const bytes = typeof content === 'string' ? new TextEncoder().encode(content).length : content.length;
        if (file.type === 'chunk' && file.isEntry) {
          this.info(`script module ${file.fileName}: ${bytes} bytes (budget ${SCRIPT_BUDGET_BYTES})`);
          if (bytes > SCRIPT_BUDGET_BYTES) this.warn(`script module is ${bytes} bytes, over the ${SCRIPT_BUDGET_BYTES}-byte budget`);
        } else if (file.fileName.endsWith('.css')) {
          this.info(`style sheet ${file.fileName}: ${bytes} bytes`);
        }
      }
    },
  };
}

export default defineConfig({
  oxc: {
    jsx: { runtime: 'automatic', importSource: 'preact' },
  },
  plugins: [reportPageSizes()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The page is served from memory by the window shell: one module, no preload helper.
    modulePreload: false,
    // Font files under 4 KiB are written into the style sheet as data URLs.
    assetsInlineLimit: 4096,
    reportCompressedSize: false,
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/setup.ts'],
  },
});

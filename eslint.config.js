// ESLint (`make lint`): the scripts the program injects into every page and
// the demo player. Its packages are pinned in tools/eslint/ (npm ci there).
'use strict';
const path = require('node:path');
const { createRequire } = require('node:module');

const load = createRequire(path.join(__dirname, 'tools/eslint/package.json'));
const js = load('@eslint/js');
const globals = load('globals');

// Rules past the recommended set, for code that runs inside someone else's page.
const pageRules = {
  // A classic script's top-level names land on the page's window: keep them in the IIFE.
  'no-implicit-globals': 'error',
  // Each script opts into strict mode inside its own function, not for the page.
  strict: ['error', 'function'],
  eqeqeq: 'error',
  'no-var': 'error',
  'prefer-const': 'error',
};

module.exports = [
  js.configs.recommended,
  {
    // Injected as classic scripts at document start, before the page's own.
    files: ['src/*/scripts/*.js'],
    languageOptions: {
      sourceType: 'script',
      globals: {
        ...globals.browser,
        // Written into the scripts by the program before it injects them.
        __LUMORA_INVOKE_KEY__: 'readonly',
        __LUMORA_WINDOW_LABEL__: 'readonly',
        __LUMORA_WEBVIEW_LABEL__: 'readonly',
        __LUMORA_KEY_ORIGINS__: 'readonly',
        __LUMORA_SERVICE_ORIGIN__: 'readonly',
        __LUMORA_MEDIA_TOKEN__: 'readonly',
        __LUMORA_COVER_BYTES__: 'readonly',
      },
    },
    rules: pageRules,
  },
  {
    // The demo service's page loads it with a plain <script>.
    files: ['demo/**/*.js'],
    languageOptions: { sourceType: 'script', globals: globals.browser },
    rules: pageRules,
  },
  {
    files: ['eslint.config.js'],
    languageOptions: { sourceType: 'commonjs', globals: globals.node },
  },
];

'use strict';
// The page's scripts, its tests and its build tools, with eslint's
// recommended rules: `npm run lint`.
const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  {
    files: ['src/**/*.js'],
    languageOptions: { sourceType: 'module', globals: { ...globals.browser, ...globals.worker } },
  },
  {
    files: ['src/sw.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.serviceworker } },
  },
  {
    files: ['test/**/*.js', 'tools/**/*.js', 'eslint.config.js'],
    languageOptions: { sourceType: 'commonjs', globals: { ...globals.node } },
  },
  {
    // The tests' functions that run in the page.
    files: ['test/**/*.js'],
    languageOptions: { globals: { ...globals.browser } },
  },
  {
    rules: {
      // A caught error that is not looked at is named all the same.
      'no-unused-vars': ['error', { caughtErrors: 'none' }],
      // Names are checked for control characters on purpose.
      'no-control-regex': 'off',
    },
  },
];

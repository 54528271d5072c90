// The page's scripts run as modules in the browser (the service worker as a
// classic script); the tests and the build's tools are CommonJS under node.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  {
    rules: {
      // Names and zip entries are checked for control characters on purpose.
      'no-control-regex': 'off',
    },
  },
  {
    files: ['src/**/*.js'],
    languageOptions: { sourceType: 'module', globals: { ...globals.browser, ...globals.worker } },
  },
  {
    files: ['src/sw.js'],
    languageOptions: { sourceType: 'script', globals: globals.serviceworker },
  },
  {
    files: ['test/**/*.js', 'tools/**/*.js'],
    languageOptions: { sourceType: 'commonjs', globals: globals.node },
  },
  // What the browser tests hand to page.evaluate runs in the page.
  {
    files: ['test/**/*.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];

// @ts-check
// The page's words, in Chinese and in English, and the language they are
// shown in: Chinese for a browser that puts a Chinese language first,
// English otherwise, or what the user chose with the page's switch.
// Every one is in the core's catalog (conversion/messages.cpp), which the
// build writes beside the page as catalog.js: the page's own texts, which it
// asks for by name, and the core's log lines and warnings, which come from
// the conversion as the window shows them; `coreText` is where those meet
// the page's language.
import { CATALOG } from './catalog.js';

const count = {
  zh: new Intl.NumberFormat('zh-CN'),
  en: new Intl.NumberFormat('en-US'),
};

const entries = Object.values(CATALOG);
/** @type {Map<string, { zh: string, en: string }>} the page's own texts by name */
const named = new Map(entries.filter((e) => e.page).map((e) => [e.page, e]));
/** @type {Map<string, string>} the core's texts in English, by its Chinese */
const english = new Map(entries.filter((e) => !e.page).map((e) => [e.zh, e.en]));
/** @type {string[]} the same, longest first, for the lines they begin */
const starts = [...english.keys()].filter((zh) => zh !== '').sort((a, b) => b.length - a.length);

/** @typedef {'zh' | 'en'} Language */
export const LANGUAGES = /** @type {const} */ (['zh', 'en']);

/**
 * The language of a browser whose preferred languages are `preferred`,
 * unless the user chose one (`chosen`).
 * @param {readonly string[]} preferred
 * @param {string | null} chosen
 * @returns {Language}
 */
export function languageFor(preferred, chosen) {
  if (chosen === 'zh' || chosen === 'en') return chosen;
  const first = (preferred[0] || '').toLowerCase();
  return first === 'zh' || first.startsWith('zh-') ? 'zh' : 'en';
}

/** @type {Language} */
let current = 'zh';
/** @param {Language} language */
export function setLanguage(language) { current = language; }
export const language = () => current;

/**
 * One of the page's texts in the page's language, with "{1}", "{2}", ...
 * replaced by `values` as the core's Format does; numbers are written as
 * the language groups them. A name the catalog lacks comes back as it is.
 * @param {string} name
 * @param {...(string | number)} values
 */
export function t(name, ...values) {
  const entry = named.get(name);
  if (entry === undefined) return name;
  return entry[current].replace(/\{(\d)\}/g, (mark, n) => {
    const value = values[Number(n) - 1];
    if (value === undefined) return mark;
    return typeof value === 'number' ? count[current].format(value) : value;
  });
}

/**
 * A text of the core (a log line, a warning), as the page's language has it.
 * The core speaks the window's Chinese; its catalog, keyed by those texts,
 * gives the English: a whole text, or the text a line begins with (a path or
 * a count follows it).
 * @param {string} text
 */
export function coreText(text) {
  if (current === 'zh') return text;
  const whole = english.get(text);
  if (whole !== undefined) return whole;
  const key = starts.find((zh) => text.startsWith(zh));
  return key === undefined ? text : english.get(key) + text.slice(key.length);
}

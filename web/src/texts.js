// @ts-check
// The page's own words, in Chinese and in English, and the language they
// are shown in: Chinese for a browser that puts a Chinese language first,
// English otherwise, or what the user chose with the page's switch.
// The core's log lines and warnings come from the conversion as the window
// shows them; `coreText` is where they meet the page's language.

// Each text: a string, or a function of the values it shows.
/** @typedef {string | ((...values: any[]) => string)} Text */

const count = {
  zh: new Intl.NumberFormat('zh-CN'),
  en: new Intl.NumberFormat('en-US'),
};

/** @type {Record<string, { zh: Text, en: Text }>} */
export const TEXTS = {
  title: { zh: 'Dovurur · ffl 转换', en: 'Dovurur · .ffl converter' },
  tagline: {
    zh: '把 ffl 文件转换为图片，全部在本机浏览器中完成，不上传任何内容。',
    en: 'Turns .ffl packages into their pictures, here in your browser; nothing is uploaded.',
  },
  language: { zh: '语言', en: 'Language' },
  dropHere: { zh: '把 ffl 文件拖到这里（或页面任何地方），或点击选择（可多选）', en: 'Drop .ffl packages here or anywhere on the page, or click to choose (several at once)' },
  dropNow: { zh: '松开即可转换', en: 'Drop to convert' },
  packages: { zh: '文件', en: 'Packages' },
  close: { zh: (name) => `关闭 ${name}`, en: (name) => `Close ${name}` },
  progress: { zh: '转换进度', en: 'Progress' },
  cancel: { zh: '取消', en: 'Cancel' },
  saveZip: { zh: '保存为 zip', en: 'Save as zip' },
  log: { zh: '日志', en: 'Log' },
  filter: { zh: '按名称筛选', en: 'Filter by name' },
  pictures: { zh: '图片', en: 'Pictures' },
  picturesHint: { zh: '（点击图片单独保存）', en: '(click a picture to save it alone)' },
  otherFiles: { zh: '其他文件', en: 'Other files' },
  showMore: { zh: '显示更多', en: 'Show more' },
  bytes: { zh: (n) => `${count.zh.format(n)} 字节`, en: (n) => `${count.en.format(n)} bytes` },
  waiting: { zh: '等待中', en: 'Waiting' },
  read: { zh: (done, total) => `已读取 ${count.zh.format(done)} / ${count.zh.format(total)} 字节`, en: (done, total) => `Read ${count.en.format(done)} / ${count.en.format(total)} bytes` },
  written: { zh: (n) => `已写出 ${count.zh.format(n)} 个记录`, en: (n) => `${count.en.format(n)} records written` },
  zipping: { zh: (done, total) => `正在打包 ${count.zh.format(done)} / ${count.zh.format(total)} 个文件`, en: (done, total) => `Zipping ${count.en.format(done)} of ${count.en.format(total)} files` },
  zipSaved: { zh: (name) => `已保存 ${name}`, en: (name) => `Saved ${name}` },
  zipFailed: { zh: '打包失败', en: 'The zip could not be made' },
  morePictures: { zh: (n) => `另有 ${count.zh.format(n)} 张图片未列出，都在 zip 里。`, en: (n) => `${count.en.format(n)} more pictures not listed; all are in the zip.` },
  moreFiles: { zh: (n) => `另有 ${count.zh.format(n)} 个文件未列出，都在 zip 里。`, en: (n) => `${count.en.format(n)} more files not listed; all are in the zip.` },
  markFailed: { zh: '失败', en: 'failed' },
  markCancelled: { zh: '已取消', en: 'cancelled' },
  markTroubled: { zh: '注意', en: 'check' },
  markTroubledTitle: { zh: '转换有问题：见提示', en: 'Something went wrong: see the alert' },
  andMore: { zh: (n) => ` …（另有 ${count.zh.format(n)} 个）`, en: (n) => ` … (${count.en.format(n)} more)` },
  damaged: { zh: (n) => `${count.zh.format(n)} 个记录已损坏，写出的文件可能不完整：`, en: (n) => `${count.en.format(n)} damaged record(s), whose files may not be whole: ` },
  cut: { zh: '包在记录的标记中途结束，之后的内容已丢失。', en: 'The package ends inside a record\'s marker: what followed is lost.' },
  renamesFailed: { zh: (n) => `${count.zh.format(n)} 个名称未能改名：`, en: (n) => `${count.en.format(n)} rename(s) failed: ` },
  stepsFailed: { zh: (n) => `${count.zh.format(n)} 个步骤失败：`, en: (n) => `${count.en.format(n)} step(s) failed: ` },
  failedEmpty: { zh: '这个文件里没有可转换的记录：它是 ffl 文件吗？', en: 'No records to convert in this file: is it an .ffl package?' },
  failedRead: { zh: '浏览器读不了这个文件（选择之后被改动、移走或删除了？）', en: 'The browser could not read this file (was it changed, moved or deleted after it was chosen?)' },
  failedMemory: { zh: '这个文件太大，本页放不进内存。', en: 'This file is too large for the page to hold in memory.' },
  failedError: { zh: '转换中途出错。', en: 'The conversion stopped on an error.' },
  failedRelease: { zh: '网站上的本页已换了版本：请重新加载本页。', en: 'The site holds another release of this page now: reload the page.' },
  failedCancelled: { zh: '已取消。', en: 'Cancelled.' },
};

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
 * One of the page's texts in the page's language.
 * @param {keyof typeof TEXTS} key
 * @param {...any} values
 */
export function t(key, ...values) {
  const text = TEXTS[key][current];
  return typeof text === 'function' ? text(...values) : text;
}

/** @type {Map<string, string>} the core's texts in English, by its Chinese */
let english = new Map();
/** @type {string[]} the same, longest first, for the lines they begin */
let starts = [];

/**
 * The core's catalog (the worker has it from the module); true the first
 * time, when the texts shown so far may read otherwise now.
 * @param {Record<string, { zh: string, en: string }>} catalog
 */
export function setCatalog(catalog) {
  if (english.size > 0) return false;
  english = new Map(Object.entries(catalog).map(([zh, text]) => [zh, text.en]));
  starts = [...english.keys()].filter((zh) => zh !== '').sort((a, b) => b.length - a.length);
  return true;
}

/**
 * A text of the core (a log line, a warning), as the page's language has it.
 * The core speaks the window's Chinese; its catalog, keyed by those texts,
 * gives the English: a whole text, or the text a line begins with (a path or
 * a count follows it).
 * @param {string} text
 */
export function coreText(text) {
  if (current === 'zh' || english.size === 0) return text;
  const whole = english.get(text);
  if (whole !== undefined) return whole;
  const key = starts.find((zh) => text.startsWith(zh));
  return key === undefined ? text : english.get(key) + text.slice(key.length);
}

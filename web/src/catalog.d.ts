// catalog.js, which the build writes from the core's catalog
// (tools/catalog.js): every text by the window's Chinese, in both languages;
// the page's own texts carry the name the page asks for them by.
export const CATALOG: Record<string, { zh: string, en: string, page?: string }>;

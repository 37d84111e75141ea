// What the browser's Intl makes of the texts bench/locale_texts.cpp prints (those it has a
// counterpart for), compared with the machine's ICU for every offered locale: how often the
// browser would show the same text as the server. Debian's Chromium, headless.
//
// Usage: node bench/intl_texts.js TEXTS   (TEXTS: the output of build/brellow-locale-texts)
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require(path.join(__dirname, '..', 'web', 'node_modules', 'playwright-core'));

// The same values and options as locale_texts.cpp, through Intl; null where Intl has nothing.
function intlTexts(locale) {
  const tag = locale.replace(/_/g, '-');
  const zone = 'Europe/Berlin';
  const at = Date.UTC(2026, 2, 9, 13, 5, 7); // 14:05:07 in Berlin
  const money = [];
  for (const code of ['USD', 'EUR', 'JPY', 'GBP', 'CHF', 'INR']) {
    const f = (display) => new Intl.NumberFormat(tag, { style: 'currency', currency: code, currencyDisplay: display,
      minimumFractionDigits: 2, maximumFractionDigits: 2 });
    money.push(f('symbol').format(1234567.891), f('narrowSymbol').format(-0.5));
  }
  const decimal = [
    new Intl.NumberFormat(tag, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(1234.5),
    new Intl.NumberFormat(tag, { minimumFractionDigits: 0, maximumFractionDigits: 3, useGrouping: false }).format(0.125),
  ];
  const skeletons = [
    { weekday: 'long', month: 'short', day: 'numeric' },
    { weekday: 'long', month: 'short', day: 'numeric', year: 'numeric' },
    { month: 'long' },
    { month: 'narrow' },
    { month: 'long', day: 'numeric' },
    { year: 'numeric' },
    { year: 'numeric', month: 'long', weekday: 'long', day: 'numeric', hour: 'numeric', minute: '2-digit' },
    { year: 'numeric', month: 'short', day: 'numeric' },
  ];
  const dates = skeletons.map((o) => new Intl.DateTimeFormat(tag, { ...o, timeZone: zone }).format(at));
  const rel = new Intl.RelativeTimeFormat(tag, { numeric: 'always' });
  const relative = [rel.format(0, 'second'), rel.format(-1, 'minute'), rel.format(2, 'hour'), rel.format(-3, 'day'),
    rel.format(1, 'week'), rel.format(1, 'month'), rel.format(-1, 'year')];
  const currencies = new Intl.DisplayNames(tag, { type: 'currency' });
  const languages = new Intl.DisplayNames(tag, { type: 'language', languageDisplay: 'standard' });
  const names = ['USD', 'EUR', 'UAH', 'XAF'].map((c) => currencies.of(c))
    .concat(['de-DE', 'pt-BR', 'zh-Hans-CN', 'sr-Latn-RS'].map((l) => languages.of(l)));
  return { money, decimal, dates, relative, names };
}

async function main() {
  const lines = fs.readFileSync(process.argv[2], 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
  const page = await browser.newPage();
  const intl = await page.evaluate(({ locales, fn }) => {
    // eslint-disable-next-line no-new-func
    const make = new Function(`return (${fn})`)();
    return locales.map((l) => make(l));
  }, { locales: lines.map((l) => l.locale), fn: intlTexts.toString() });
  const version = await browser.version();
  await browser.close();
  let same = 0;
  let total = 0;
  let localesAllSame = 0;
  const kinds = {};
  const examples = [];
  lines.forEach((icu, i) => {
    const b = intl[i];
    const pairs = [
      ...icu.money.slice(0, 12).map((t, j) => ['money', t, b.money[j]]),
      ...icu.decimal.slice(0, 2).map((t, j) => ['numbers', t, b.decimal[j]]),
      ...icu.dates.slice(0, 8).map((t, j) => ['dates', t, b.dates[j]]),
      ...icu.dates.slice(-7).map((t, j) => ['relative time', t, b.relative[j]]),
      ...icu.names.slice(0, 8).map((t, j) => ['names', t, b.names[j]]),
    ];
    let all = true;
    for (const [kind, a, c] of pairs) {
      kinds[kind] = kinds[kind] || { same: 0, total: 0 };
      kinds[kind].total += 1;
      total += 1;
      if (a === c) {
        same += 1;
        kinds[kind].same += 1;
      } else {
        all = false;
        if (examples.length < 12) examples.push(`${icu.locale} ${kind}: ICU "${a}", Intl "${c}"`);
      }
    }
    if (all) localesAllSame += 1;
  });
  console.log(`Chromium ${version}: ${same} of ${total} texts the same (${(100 * same / total).toFixed(1)}%),` +
    ` ${localesAllSame} of ${lines.length} locales with every text the same`);
  for (const [kind, c] of Object.entries(kinds)) console.log(`  ${kind}: ${c.same} of ${c.total}`);
  console.log('  not in Intl at all: reading a number back, the order of the language list, calendar arithmetic');
  for (const e of examples) console.log(`  e.g. ${e}`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

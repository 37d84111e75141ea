// The tools' ICU under Node (bench/locale_texts.cpp in the module's build): a language's pack is
// read from $BRELLOW_ICU_PACKS and written into the data folder given as the program's argument,
// as the worker does in the browser.
/* global Module, unpackLanguage */
Module.brellowLoadLanguage = (() => {
  const fs = require('fs');
  const path = require('path');
  const loaded = new Set();
  const load = (language) => {
    const packs = process.env.BRELLOW_ICU_PACKS;
    if (!packs || loaded.has(language)) return;
    loaded.add(language);
    const file = path.join(packs, `${language}.pack`);
    if (!fs.existsSync(file)) return;
    const folder = path.join(process.argv[2], 'icudt72l');
    const needs = unpackLanguage(new Uint8Array(fs.readFileSync(file)), folder, (name, data) => {
      fs.mkdirSync(path.dirname(name), { recursive: true });
      fs.writeFileSync(name, data);
    });
    needs.forEach(load);
  };
  return load;
})();

// A language's ICU data (packs/LANG.pack, made by scripts/wasm-icu-split.py) written as loose
// files into ICU's data folder, where ICU looks before its package. Used by the worker and by the
// tools run under Node. `write(path, bytes)` writes one file, making its folders.
'use strict';

// eslint-disable-next-line no-unused-vars
function unpackLanguage(bytes, folder, write) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (String.fromCharCode(...bytes.subarray(0, 4)) !== 'BRLP') throw new Error('not a language pack');
  const count = view.getUint32(4, true);
  let at = 8;
  let needs = [];
  const decoder = new TextDecoder();
  for (let i = 0; i < count; i += 1) {
    const nameLength = view.getUint16(at, true);
    const name = decoder.decode(bytes.subarray(at + 2, at + 2 + nameLength));
    at += 2 + nameLength;
    const size = view.getUint32(at, true);
    const data = bytes.subarray(at + 4, at + 4 + size);
    at += 4 + size;
    if (name === '=needs') needs = decoder.decode(data).split(',').filter(Boolean);
    else write(`${folder}/${name}`, data);
  }
  return needs;
}

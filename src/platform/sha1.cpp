/*
 * Computes SHA-1 through OpenSSL's EVP functions, bound at run time instead of linked. digests()
 * supplies the table of function pointers, and sha1() runs one digest through a context it creates
 * and frees within the call. An unavailable library and a failed digest step both reach the caller
 * as std::runtime_error.
 */
#include "platform/sha1.h"

#include <openssl/evp.h>

#include <optional>
#include <stdexcept>

#include "platform/dynamic_library.h"

namespace brellow {
namespace {

// OpenSSL's digests, loaded by the first name-based id: only catching up repeating
// transactions makes one, and loading the library costs every other command a tenth of its time.
struct Digests {
  decltype(&EVP_MD_CTX_new) ctxNew = nullptr;
  decltype(&EVP_MD_CTX_free) ctxFree = nullptr;
  decltype(&EVP_sha1) sha1 = nullptr;
  decltype(&EVP_DigestInit_ex) init = nullptr;
  decltype(&EVP_DigestUpdate) update = nullptr;
  decltype(&EVP_DigestFinal_ex) final = nullptr;
};

const Digests& digests() {
  // The static is initialised once, even when threads race here, and an empty result is kept too:
  // later calls then throw without trying the library again.
  static const std::optional<Digests> loaded = loadLibrary<Digests>("libcrypto.so.3", [](void* lib, Digests& d) {
    return bindSymbol(lib, "EVP_MD_CTX_new", d.ctxNew) && bindSymbol(lib, "EVP_MD_CTX_free", d.ctxFree) &&
           bindSymbol(lib, "EVP_sha1", d.sha1) && bindSymbol(lib, "EVP_DigestInit_ex", d.init) &&
           bindSymbol(lib, "EVP_DigestUpdate", d.update) && bindSymbol(lib, "EVP_DigestFinal_ex", d.final);
  });
  if (!loaded) throw std::runtime_error("SHA-1 is not available: libcrypto.so.3 cannot be loaded");
  return *loaded;
}

}  // namespace

std::array<std::uint8_t, 20> sha1(std::string_view bytes) {
  const Digests& evp = digests();
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_MD_CTX* md = evp.ctxNew();
  const bool ok = md && evp.init(md, evp.sha1(), nullptr) && evp.update(md, bytes.data(), bytes.size()) &&
                  evp.final(md, digest.data(), &size);
  // Comes before the throw below so that a failed step leaks no context; EVP_MD_CTX_free accepts
  // null, which covers a failed ctxNew.
  evp.ctxFree(md);
  if (!ok || size != 20) throw std::runtime_error("SHA-1 is not available");
  std::array<std::uint8_t, 20> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = digest[i];
  return out;
}

}  // namespace brellow

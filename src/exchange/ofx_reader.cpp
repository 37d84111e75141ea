#include "exchange/ofx_reader.h"

#include <libofx/libofx.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "exchange/bank_text.h"
#include "exchange/text_matching.h"
#include "platform/calendar.h"
#include "platform/dynamic_library.h"
#include "platform/utf8.h"

namespace brellow {

namespace {

constexpr std::size_t kOfxPart = 2000;

struct LibOfx {
  decltype(&libofx_get_new_context) newContext = nullptr;
  decltype(&libofx_free_context) freeContext = nullptr;
  decltype(&libofx_proc_file) procFile = nullptr;
  decltype(&ofx_set_transaction_cb) setTransactionCallback = nullptr;
  decltype(&ofx_set_account_cb) setAccountCallback = nullptr;
};

const LibOfx* libofx() {
  static const std::optional<LibOfx> loaded = []() {
    return loadLibrary<LibOfx>("libofx.so.7", [](void* lib, LibOfx& x) {
      if (!(bindSymbol(lib, "libofx_get_new_context", x.newContext) &&
            bindSymbol(lib, "libofx_free_context", x.freeContext) && bindSymbol(lib, "libofx_proc_file", x.procFile) &&
            bindSymbol(lib, "ofx_set_transaction_cb", x.setTransactionCallback) &&
            bindSymbol(lib, "ofx_set_account_cb", x.setAccountCallback)))
        return false;
      // The library prints what it parses to the console unless told not to.
      for (const char* flag : {"ofx_PARSER_msg", "ofx_DEBUG_msg", "ofx_DEBUG1_msg", "ofx_DEBUG2_msg", "ofx_DEBUG3_msg",
                               "ofx_DEBUG4_msg", "ofx_DEBUG5_msg", "ofx_STATUS_msg", "ofx_INFO_msg", "ofx_WARNING_msg",
                               "ofx_ERROR_msg", "ofx_show_position"})
        if (int* value = static_cast<int*>(dlsym(lib, flag))) *value = 0;
      return true;
    });
  }();
  return loaded ? &*loaded : nullptr;
}

// The library keeps state of its own between calls: one statement at a time.
std::mutex& ofxMutex() {
  static std::mutex m;
  return m;
}

// The library reads only files.
class TempFile {
 public:
  explicit TempFile(std::string_view bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "brellow-ofx-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw BankFileError("cannot make a temporary file for the OFX reader");
    path_ = pattern;
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n <= 0) {
        ::close(fd);
        throw BankFileError("cannot write a temporary file for the OFX reader");
      }
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The library gives the file's text converted to UTF-8 where the header names its charset;
// where it does not, Windows-1252 is what banks write.
std::string utf8Text(const char* text) {
  std::string_view t(text);
  if (isValidUtf8(t)) return std::string(trimmedText(t));
  try {
    return std::string(trimmedText(decodeBankText(t, TextEncoding::cp1252).text));
  } catch (const BankFileError&) {
    return std::string(trimmedText(replacingInvalidUtf8(t)));
  }
}

struct Reading {
  BankRead read;
  bool sawAccount = false;
  const std::vector<std::size_t>* lines = nullptr;  // the line of each transaction, in file order
  std::size_t record = 0;
};

int onAccount(const OfxAccountData, void* data) {
  static_cast<Reading*>(data)->sawAccount = true;
  return 0;
}

int onTransaction(const OfxTransactionData d, void* data) {
  auto& r = *static_cast<Reading*>(data);
  const std::size_t index = r.record++;
  const std::size_t line = index < r.lines->size() ? (*r.lines)[index] : index + 1;
  ++r.read.rows;
  if (!d.date_posted_valid) {
    r.read.unread.push_back({line, UnreadReason::noDate, {}});
    return 0;
  }
  if (!d.amount_valid || !std::isfinite(d.amount)) {
    r.read.unread.push_back({line, UnreadReason::noAmount, {}});
    return 0;
  }
  if (d.amount == 0) {
    r.read.unread.push_back({line, UnreadReason::zeroAmount, "0"});
    return 0;
  }
  BankTransaction t;
  t.line = line;
  // The library gives a moment; the day is the one it falls on here.
  t.day = startOfDay(Date(std::chrono::seconds(d.date_posted)));
  t.amount = d.amount;
  const std::string name = d.name_valid ? utf8Text(d.name) : std::string();
  const std::string memo = d.memo_valid ? utf8Text(d.memo) : std::string();
  if (name.empty() || memo.empty() || comparableText(memo) == comparableText(name))
    t.note = name.empty() ? memo : name;
  else
    t.note = name + " · " + memo;
  if (d.currency_valid)
    t.currency = utf8Text(d.currency);
  else if (d.account_ptr && d.account_ptr->currency_valid)
    t.currency = utf8Text(d.account_ptr->currency);
  if (d.fi_id_valid && *d.fi_id) t.bankId = utf8Text(d.fi_id);
  r.read.transactions.push_back(std::move(t));
  return 0;
}

// Where the transactions of the statement stand: each "<STMTTRN>" and the end of their list.
struct TransactionList {
  std::vector<std::size_t> starts;
  std::vector<std::size_t> lines;
  std::size_t listEnd = 0;  // the "</BANKTRANLIST>" after the last one
  std::size_t lists = 0;
};

TransactionList transactionList(std::string_view bytes) {
  TransactionList list;
  static constexpr std::string_view kOpen = "<STMTTRN>", kListEnd = "</BANKTRANLIST>", kList = "<BANKTRANLIST>";
  std::size_t line = 1, counted = 0;
  for (std::size_t at = bytes.find('<'); at != std::string_view::npos; at = bytes.find('<', at + 1)) {
    const std::string_view rest = bytes.substr(at);
    if (rest.starts_with(kOpen)) {
      line += static_cast<std::size_t>(std::count(bytes.begin() + static_cast<std::ptrdiff_t>(counted),
                                                  bytes.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
      counted = at;
      list.starts.push_back(at);
      list.lines.push_back(line);
    } else if (rest.starts_with(kListEnd)) {
      list.listEnd = at;
    } else if (rest.starts_with(kList)) {
      ++list.lists;
    }
  }
  return list;
}

// The library takes a time that grows with the square of a statement's transactions (40,000
// take ten seconds): a long list is given to it in parts, each the whole file with a slice of
// the list, which holds the statement's currency and account every time.
std::vector<std::string> statementParts(std::string_view bytes, const TransactionList& list) {
  if (list.starts.size() <= kOfxPart || list.lists != 1 || list.listEnd < list.starts.back()) return {};
  std::vector<std::string> parts;
  const std::string_view head = bytes.substr(0, list.starts.front());
  const std::string_view tail = bytes.substr(list.listEnd);
  for (std::size_t from = 0; from < list.starts.size(); from += kOfxPart) {
    const std::size_t begin = list.starts[from];
    const std::size_t end = from + kOfxPart < list.starts.size() ? list.starts[from + kOfxPart] : list.listEnd;
    std::string part;
    part.reserve(head.size() + (end - begin) + tail.size());
    part.append(head).append(bytes.substr(begin, end - begin)).append(tail);
    parts.push_back(std::move(part));
  }
  return parts;
}

void readWithLibrary(const LibOfx& ofx, std::string_view bytes, Reading& reading) {
  TempFile file(bytes);
  LibofxContextPtr context = ofx.newContext();
  if (!context) throw BankFileError("libofx cannot start");
  ofx.setAccountCallback(context, onAccount, &reading);
  ofx.setTransactionCallback(context, onTransaction, &reading);
  // Its answer says little (an XML file that reads well gives 1): what it found tells.
  ofx.procFile(context, file.path().c_str(), OFX);
  ofx.freeContext(context);
}

}  // namespace

bool looksLikeOfx(std::string_view bytes) {
  const std::string start = comparableText(bytes.substr(0, 4096));
  return start.find("ofxheader") != std::string::npos || start.find("<ofx>") != std::string::npos ||
         start.find("<?ofx") != std::string::npos;
}

BankRead readOfx(std::string_view bytes) {
  const LibOfx* ofx = libofx();
  if (!ofx) throw BankFileError("reading OFX files needs libofx (the Debian package libofx7)");
  // A download cut short would import some of the statement and lose the rest without a word.
  if (!comparableText(trimmedText(bytes.substr(bytes.size() > 64 ? bytes.size() - 64 : 0))).ends_with("</ofx>"))
    throw BankFileError("the OFX file breaks off before its end (</OFX>)");
  const TransactionList list = transactionList(bytes);
  Reading reading;
  reading.lines = &list.lines;
  reading.read.transactions.reserve(list.starts.size());
  {
    std::lock_guard lock(ofxMutex());
    const std::vector<std::string> parts = statementParts(bytes, list);
    if (parts.empty()) readWithLibrary(*ofx, bytes, reading);
    for (const std::string& part : parts) readWithLibrary(*ofx, part, reading);
  }
  if (!reading.sawAccount && reading.read.rows == 0) throw BankFileError("the file is not an OFX statement");
  if (reading.read.rows < list.starts.size())
    throw BankFileError("the OFX statement breaks off after " + std::to_string(reading.read.rows) + " of its " +
                        std::to_string(list.starts.size()) + " transactions");
  return std::move(reading.read);
}

}  // namespace brellow

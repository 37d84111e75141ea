/*
 * Turns the raw bytes of a bank's file into UTF-8 and refuses what is not text. decodeBankText
 * drops a byte-order mark, settles the encoding, checks or converts the bytes, and last searches
 * the result for control characters. Failures are thrown as BankFileError.
 */
#include "exchange/bank_text.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <climits>
#include <memory>

#include "exchange/csv_reader.h"
#include "exchange/text_matching.h"
#include "platform/utf8.h"

namespace brellow {

namespace {

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

std::string fromSingleByte(std::string_view bytes, const char* name, std::string_view shown) {
  // ICU takes 32-bit lengths; uploads and files are far smaller.
  if (bytes.size() > INT32_MAX) throw BankFileError("the file is too large");
  // ICU functions do nothing once the status holds a failure, so a failure to set the callback
  // also surfaces at the check after the conversion.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) throw BankFileError("cannot convert text from " + std::string(shown));
  // A byte the encoding leaves undefined stops the conversion instead of becoming U+FFFD or U+001A.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  icu::UnicodeString text(bytes.data(), static_cast<std::int32_t>(bytes.size()), converter.get(), status);
  if (U_FAILURE(status)) throw BankFileError("the file holds bytes that are not " + std::string(shown) + " text");
  std::string out;
  // Characters outside ASCII grow to two or three bytes, so an eighth is added: 800 bytes reserve
  // 900. Longer text only costs a reallocation.
  out.reserve(bytes.size() + bytes.size() / 8);
  text.toUTF8String(out);
  return out;
}

// A control character other than tab and line ends, and where it is.
std::optional<std::size_t> controlLine(std::string_view text) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because where char is signed a byte such as 0xC3 would be negative and pass for a
    // control below 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') ++line;
    const bool c0 = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    // C1 controls are U+0080 to U+009F: 0xC2 followed by 0x80 to 0x9F.
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80;
    if (c0 || c1 || c == 0x7F) return line;
  }
  return std::nullopt;
}

}  // namespace

std::string_view encodingWord(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::latin1:
      return "latin1";
    case TextEncoding::cp1252:
      return "cp1252";
    case TextEncoding::utf8:
      break;
  }
  return "utf8";
}

std::string_view encodingName(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::latin1:
      return "Latin-1";
    case TextEncoding::cp1252:
      return "Windows-1252";
    case TextEncoding::utf8:
      break;
  }
  return "UTF-8";
}

// Has to accept each word that encodingWord returns, or a word written by one could not be read
// back by the other.
std::optional<TextEncoding> encodingFromWord(std::string_view word) {
  const std::string w = comparableText(word);
  if (w == "utf8" || w == "utf-8") return TextEncoding::utf8;
  if (w == "latin1" || w == "latin-1" || w == "iso-8859-1") return TextEncoding::latin1;
  if (w == "cp1252" || w == "windows-1252") return TextEncoding::cp1252;
  return std::nullopt;
}

DecodedText decodeBankText(std::string_view bytes, std::optional<TextEncoding> encoding) {
  DecodedText out;
  const std::string_view unmarked = withoutByteOrderMark(bytes);
  out.byteOrderMark = unmarked.size() != bytes.size();
  // A mark decides for UTF-8 even when the rest is malformed, which then throws below. Without
  // one, the byte 0xE4 followed by "t" is not UTF-8, so the text is taken as Windows-1252.
  if (!encoding) encoding = out.byteOrderMark || isValidUtf8(unmarked) ? TextEncoding::utf8 : TextEncoding::cp1252;
  out.encoding = *encoding;
  switch (*encoding) {
    case TextEncoding::utf8:
      if (!isValidUtf8(unmarked)) throw BankFileError("the file is not UTF-8 text: choose its encoding");
      out.text = std::string(unmarked);
      break;
    case TextEncoding::latin1:
      out.text = fromSingleByte(unmarked, "ISO-8859-1", encodingName(TextEncoding::latin1));
      break;
    case TextEncoding::cp1252:
      out.text = fromSingleByte(unmarked, "windows-1252", encodingName(TextEncoding::cp1252));
      break;
  }
  // Runs on the converted text, so one check serves all three encodings. A Windows euro sign,
  // 0x80, read as Latin-1 becomes U+0080, stored as 0xC2 0x80, and is refused here.
  if (const auto line = controlLine(out.text))
    throw BankFileError("the file is not text in " + std::string(encodingName(out.encoding)) + ": line " +
                        std::to_string(*line) + " holds a control character");
  return out;
}

}  // namespace brellow

#pragma once

// The text of a bank's file as UTF-8: banks write UTF-8 (with or without a byte-order mark),
// Windows-1252 or Latin-1. Other bytes are converted, never kept as they are.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brellow {

// A file that cannot be read as a bank's file; the message is one line for the user.
class BankFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TextEncoding { utf8, latin1, cp1252 };

// "utf8", "latin1", "cp1252": the words of the command line and of saved maps.
std::string_view encodingWord(TextEncoding encoding);
// "UTF-8", "Latin-1", "Windows-1252", for the user.
std::string_view encodingName(TextEncoding encoding);
// Those words, and "utf-8", "iso-8859-1", "windows-1252", in any letter case; none for others.
std::optional<TextEncoding> encodingFromWord(std::string_view word);

struct DecodedText {
  std::string text;  // UTF-8, without a byte-order mark
  TextEncoding encoding = TextEncoding::utf8;
  bool byteOrderMark = false;
};

// The bytes as UTF-8. Without an encoding: UTF-8 when the bytes are UTF-8 (a byte-order mark
// says so too), else Windows-1252, whose letters are Latin-1's plus the quotes, dashes and the
// euro sign that Windows puts in 0x80 to 0x9F. Throws BankFileError for UTF-8 that is not well
// formed and for text holding a control character other than tab and line ends, which no bank's
// text file does (a UTF-16 file, a spreadsheet's binary file, Latin-1 read as such that was not).
DecodedText decodeBankText(std::string_view bytes, std::optional<TextEncoding> encoding = std::nullopt);

}  // namespace brellow

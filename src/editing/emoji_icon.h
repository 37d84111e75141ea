#pragma once

// The one-emoji rule of the icon fields of the account and category editors: whatever is typed,
// the icon is one emoji, and the last emoji typed wins.

#include <string>
#include <string_view>

namespace brellow {

// The icon after `typed` (everything typed into the field so far) given the `current` icon: the
// last character of `typed` when it is an emoji (its first scalar above U+238C with the Emoji
// property, or a sequence such as a keycap that starts with an Emoji scalar), else `current`.
std::string keptEmoji(std::string_view typed, const std::string& current);

// Whether `text` is exactly one character that the rule takes as an icon.
bool isOneEmoji(std::string_view text);

}  // namespace brellow

#pragma once

// The icon field of the account and category editors: the icon shown large, a text field that
// takes the system's emoji keyboard or emoji panel, and a small grid of common emoji for a
// browser that has neither. Whatever is typed, the one-emoji rule decides the icon.

#include <array>
#include <string>
#include <string_view>

#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

// The grid's emoji: money, home, food, travel and everyday spending.
inline constexpr std::array<std::string_view, 32> kCommonEmoji{
    "💳",      "💵", "💰", "🏦", "🪙", "🐷", "💼", "📈", "🏠", "🚗", "🛒", "🍔",       "☕",    "🍕", "🥑", "🎁",
    "✈️", "🚌", "⛽", "💊", "🎓",    "👕", "🎮", "🎬", "📱", "💡", "🐶",    "🏋️", "🧾", "🎉", "🪧", "❤️"};

// `GET /emoji?typed=…&current=…`: the icon the rule keeps, as JSON `{"icon": …}`; 400 for text
// that is not UTF-8 or too long.
WebResponse keepEmojiAnswer(const WebRequest& request);

// The picker's values for a form whose icon is `icon`.
TemplateData emojiPickerData(const std::string& icon);

}  // namespace brellow::web

/*
 * Builds the icon picker's template values and answers which icon to keep while the user types.
 * The answer comes from the request alone, with no session or app model, so the form has to send
 * its present icon along with the typed text.
 */
#include "screens/emoji_picker.h"

#include <nlohmann/json.hpp>

#include "editing/emoji_icon.h"
#include "editing/input_rules.h"
#include "platform/strings.h"
#include "screens/record_forms.h"

namespace brellow::web {
namespace {

// Enough for any pasted run of emoji; the rule looks at the last character only.
constexpr std::size_t kMaxTyped = 1024;

WebResponse jsonAnswer(int status, const nlohmann::json& body) {
  WebResponse r;
  r.status = status;
  r.contentType = "application/json; charset=utf-8";
  r.body = body.dump();
  return r;
}

}  // namespace

// A missing field counts as empty text, so the rule gets two strings either way. Both are checked
// before keptEmoji sees them: 1024 bytes pass, 1025 give the 400.
WebResponse keepEmojiAnswer(const WebRequest& request) {
  const std::string* typed = formField(request, "typed");
  const std::string* current = formField(request, "current");
  const std::string none;
  const std::string& t = typed ? *typed : none;
  const std::string& c = current ? *current : none;
  if (t.size() > kMaxTyped || c.size() > kMaxTyped || textError(t, "the icon") || textError(c, "the icon"))
    return jsonAnswer(400, {{"error", localized("Choose one emoji as the icon.")}});
  return jsonAnswer(200, {{"icon", keptEmoji(t, c)}});
}

TemplateData emojiPickerData(const std::string& icon) {
  TemplateData d;
  d.set("icon", text(icon));
  d.set("changeLabel", text(localized("Change Icon")));
  d.set("fieldLabel", text(localized("Type an emoji")));
  d.set("gridLabel", text(localized("Common emoji")));
  TemplateList grid;
  for (std::string_view e : kCommonEmoji) grid.push_back(text(std::string(e)));
  d.set("grid", grid);
  return d;
}

}  // namespace brellow::web

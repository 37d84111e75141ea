#pragma once

// The values the page templates show, with every text from the string table. Screens compute
// nothing here beyond choosing texts.

#include <optional>
#include <string>

#include "core/app_view_model.h"
#include "records/preference_keys.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

// The onboarding: its texts, the two choices and the button that waits for one.
TemplateData onboardingData(const std::optional<int>& preferredLayout);

// The root frame around the home screen.
TemplateData rootData(AppViewModel& vm, const std::string& streamPosition);

// The floating bar with the new-transaction button and its menu.
TemplateData fabData(AppViewModel& vm);
// The delete confirmation.
TemplateData confirmationData(const AppViewModel& vm);

TemplateData loginData(const std::string& message);
TemplateData errorData(int status, const std::string& message);
// A page reached by a link from another site: it opens itself again as the app's own page.
TemplateData reopenData(const std::string& path);
// A template rendered as the answer to a request.
WebResponse renderedResponse(const Templates& templates, std::string_view name, const TemplateData& data,
                             int status = 200);
// A form post refused with 400 and a readable message (already in the user's language).
WebResponse refusedResponse(const Templates& templates, const std::string& message);

}  // namespace brellow::web

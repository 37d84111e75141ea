#pragma once

#include <functional>

// The feedback banner of the balance screen (and of insights when it is the home screen): its
// texts, the two pairs of answers, and the posts that answer it.

#include <optional>
#include <string>
#include <string_view>

#include "core/app_view_model.h"
#include "screens/route_table.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

// Where the answers that leave the app lead; none makes the answer a plain button.
struct FeedbackLinks {
  std::optional<std::string> reviewPage;  // "Absolutely", opened in a new tab
  std::optional<std::string> mail;        // "Share your Thoughts", a mailto: address
};

// `shareStep`: "Not Really" was chosen, so the second pair shows.
TemplateData feedbackBannerData(const AppViewModel& vm, const FeedbackLinks& links, bool shareStep);

// Sets "feedbackPlace" in a page's data while the banner shows: the banner's texts without its
// answers, drawn with the page so that nothing moves when the banner itself comes.
void setFeedbackPlace(TemplateData& page, const AppViewModel& vm);

// The banner's posts, answered with the banner's new content; an unknown answer is refused with
// 400 and changes nothing. `links` gives the review page and the mail for a request.
void addFeedbackRoutes(RouteTable& routes, const Templates& templates,
                       std::function<FeedbackLinks(const WebRequest&)> links);

}  // namespace brellow::web

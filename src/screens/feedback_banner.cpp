/*
 * Builds the feedback banner and answers its two posts. The banner has two pairs of choices: the
 * first asks for a verdict, and `/feedback/more` redraws it with the second. `/feedback/answer`
 * passes a final answer to the model and returns the banner hidden.
 */
#include "screens/feedback_banner.h"

#include "platform/strings.h"
#include "screens/pages.h"

namespace brellow::web {
namespace {

using Answer = AppViewModel::FeedbackAnswer;

// `hasHref` tells the template whether there is a link; without one, `href` is still set, to an
// empty text.
TemplateData choice(std::string_view answer, std::string_view key, std::string_view emoji,
                    const std::optional<std::string>& href, bool newTab) {
  TemplateData d;
  d.set("answer", text(std::string(answer)));
  d.set("text", text(localized(key)));
  d.set("emoji", text(std::string(emoji)));
  d.set("hasHref", href.has_value());
  d.set("href", text(href.value_or("")));
  d.set("newTab", newTab);
  return d;
}

// A null pointer stands for a missing field. "not-really" is not listed, so posting it as an
// answer is refused: it leads to the second pair and settles nothing.
std::optional<Answer> answerFromWord(const std::string* word) {
  if (!word) return std::nullopt;
  if (*word == "absolutely") return Answer::absolutely;
  if (*word == "share") return Answer::shareThoughts;
  if (*word == "not-now") return Answer::notNow;
  return std::nullopt;
}

}  // namespace

// `shareStep` selects the pair of choices, while "show" follows the model in both steps.
TemplateData feedbackBannerData(const AppViewModel& vm, const FeedbackLinks& links, bool shareStep) {
  TemplateData d;
  d.set("show", vm.isFeedbackBanner());
  d.set("title", text(localized("Enjoying Brellow?")));
  d.set("line", text(localized("Your feedback helps the app grow.")));
  TemplateList choices;
  if (shareStep) {
    choices.push_back(choice("share", "Share your Thoughts", "💭", links.mail, false));
    choices.push_back(choice("not-now", "Not Now", "✋", std::nullopt, false));
  } else {
    choices.push_back(choice("absolutely", "Absolutely", "😍", links.reviewPage, true));
    // Only swaps the pair: the banner stays and nothing is stored.
    TemplateData notReally = choice("not-really", "Not Really", "😟", std::nullopt, false);
    notReally.set("swaps", true);
    choices.push_back(notReally);
  }
  d.set("choices", choices);
  return d;
}

// Sets the value only while the banner is due, so other pages carry no "feedbackPlace" at all.
void setFeedbackPlace(TemplateData& page, const AppViewModel& vm) {
  if (vm.isFeedbackBanner()) page.set("feedbackPlace", feedbackBannerData(vm, FeedbackLinks{}, false));
}

namespace {

WebResponse answerBanner(const WebRequest& request, AppViewModel& vm, const Templates& templates,
                         const FeedbackLinks& links) {
  auto it = request.params.find("answer");
  auto answer = answerFromWord(it == request.params.end() ? nullptr : &it->second);
  if (!answer) return refusedResponse(templates, localized("Choose one of the answers."));
  vm.send(action::AnswerFeedbackBanner{*answer});
  // The banner goes whatever the model's moment of delay: the page fades it out meanwhile.
  TemplateData d = feedbackBannerData(vm, links, false);
  // Overrides the value taken from the model just above, so it has to come after it.
  d.set("show", false);
  return renderedResponse(templates, "feedback-banner", d);
}

}  // namespace

void addFeedbackRoutes(RouteTable& routes, const Templates& templates,
                       std::function<FeedbackLinks(const WebRequest&)> links) {
  // The handlers keep this pointer, so the templates must outlive them. `links` is copied into
  // each handler and called per request, as its result may depend on the request.
  const Templates* t = &templates;
  routes.post("/feedback/more", [t, links](const RouteCall& c) {
    return renderedResponse(*t, "feedback-banner", feedbackBannerData(c.model(), links(c.request), true));
  });
  routes.post("/feedback/answer",
              [t, links](const RouteCall& c) { return answerBanner(c.request, c.model(), *t, links(c.request)); });
}

}  // namespace brellow::web

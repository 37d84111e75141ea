#pragma once

// The balance feed as the page shows it: its day sections as template values with the marks the
// page reports back, and the answer that brings a page's feed up to date from those marks.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/view_states.h"
#include "screens/feed_patch.h"
#include "screens/templates.h"

namespace brellow::web {

struct FeedView {
  TemplateList sections;  // for the "feed-sections" template
  std::vector<CurrentSection> prints;
};
FeedView feedView(const std::vector<EntrySection>& sections, bool displayCoins, const Templates& templates);

// The steps that turn the feed the page reports (`shown`, none when unreadable or missing) into
// `view`, as htmx partial swaps.
std::string feedUpdate(const FeedView& view, const std::optional<std::vector<SectionPrint>>& shown,
                       const Templates& templates);

// One htmx partial swap: `html` swapped into the element of id `target` with `swap`.
std::string partialSwap(std::string_view target, std::string_view swap, std::string_view html);

}  // namespace brellow::web

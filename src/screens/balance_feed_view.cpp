/*
 * Turns day sections into template values and, for a page that already shows a feed, into htmx
 * swaps for the parts that differ. feedView fills two lists in the same order, the values to draw
 * and the fingerprints to compare, so one index fits both. feedUpdate has feedPatch compare the
 * fingerprints with those the page reported, then renders swaps for its steps, or the whole feed
 * if the patch asks for that.
 */
#include "screens/balance_feed_view.h"

#include "screens/entry_rows.h"

namespace brellow::web {
namespace {

// Beyond this many steps the page is sent the whole feed: fewer swaps, and as few bytes.
constexpr std::size_t kMaxSteps = 60;

// The swaps find their elements by this id: the bare id is the section, with "-h" added its
// heading, with "-rows" its list of rows.
std::string sectionId(std::string_view key) { return "feed-" + std::string(key); }

std::string rowsHtml(const TemplateList& rows, std::size_t from, const Templates& templates) {
  std::string html;
  for (std::size_t i = from; i < rows.size(); ++i) html += templates.render("entry-row", rows[i]);
  return html;
}

}  // namespace

FeedView feedView(const std::vector<EntrySection>& sections, bool displayCoins, const Templates& templates) {
  TemplateData texts;
  setEntryRowTexts(texts);
  // The labels are looked up once here and then copied into each row.
  const std::string deleteLabel = texts.get("deleteLabel")->string_value();
  const std::string transferLabel = texts.get("transferLabel")->string_value();
  const std::string recurringLabel = texts.get("recurringLabel")->string_value();
  auto withTexts = [&](TemplateData& row) {
    row.set("deleteLabel", text(deleteLabel));
    row.set("transferLabel", text(transferLabel));
    row.set("recurringLabel", text(recurringLabel));
  };
  // A row's and a heading's fingerprints are those of their values, after those of what every
  // row and heading shares: the template and the texts, as one drawn with stand-in values shows.
  TemplateData sampleRow = entryRowData(EntryRow{}, displayCoins);
  withTexts(sampleRow);
  const std::uint64_t rowBase = textPrint(templates.render("entry-row", sampleRow));
  TemplateData sampleHeading = std::move(printedHeadingData(EntrySection{}, displayCoins).data());
  sampleHeading.set("key", text("0000"));
  sampleHeading.set("mark", text(""));
  const std::uint64_t headingBase = textPrint(templates.render("feed-heading", sampleHeading));

  FeedView view;
  view.prints.reserve(sections.size());
  for (const EntrySection& section : sections) {
    CurrentSection print;
    print.key = dayKey(section.date);
    PrintedData heading = printedHeadingData(section, displayCoins);
    print.heading = addPrint(headingBase, heading.print());
    TemplateList rows;
    rows.reserve(section.rows.size());
    print.rows.reserve(section.rows.size());
    for (const EntryRow& row : section.rows) {
      PrintedData r = printedRowData(row, displayCoins);
      // The labels are set after the print is taken. They count through rowBase, so a changed
      // label or row template changes the fingerprint of each row.
      print.rows.push_back(addPrint(rowBase, r.print()));
      withTexts(r.data());
      rows.push_back(std::move(r.data()));
    }
    TemplateData& d = heading.data();
    d.set("key", text(print.key));
    // The mark is made last, when print holds the heading and all the rows.
    d.set("mark", text(sectionMark(printOf(print))));
    d.set("rows", rows);
    view.sections.push_back(std::move(d));
    view.prints.push_back(std::move(print));
  }
  return view;
}

// Nothing is escaped here: html has to be finished markup, and target an id without its "#".
std::string partialSwap(std::string_view target, std::string_view swap, std::string_view html) {
  std::string out = "<template hx type=\"partial\" hx-target=\"#";
  out += target;
  out += "\" hx-swap=\"";
  out += swap;
  out += "\">";
  out += html;
  out += "</template>";
  return out;
}

std::string feedUpdate(const FeedView& view, const std::optional<std::vector<SectionPrint>>& shown,
                       const Templates& templates) {
  // Without a usable report there is nothing to compare, so the patch is set to whole directly.
  const FeedPatch patch = shown ? feedPatch(*shown, view.prints, kMaxSteps) : FeedPatch{true, {}};
  if (patch.whole) {
    TemplateData d;
    d.set("sections", view.sections);
    return partialSwap("feed-sections", "innerHTML", templates.render("feed-sections", d));
  }
  std::string out;
  for (const FeedStep& step : patch.steps) {
    const std::string id = sectionId(step.key);
    // A removed section has no values in view, so the key alone names the element and step.index
    // is not used.
    if (step.kind == FeedStep::Kind::remove) {
      out += partialSwap(id, "delete", "");
      continue;
    }
    const TemplateData& section = view.sections[step.index];
    switch (step.kind) {
      case FeedStep::Kind::insert:
        // With no section named to go after, the new one goes to the top of the container.
        if (step.after)
          out += partialSwap(sectionId(*step.after), "afterend", templates.render("feed-section", section));
        else
          out += partialSwap("feed-sections", "afterbegin", templates.render("feed-section", section));
        break;
      case FeedStep::Kind::replace:
        out += partialSwap(id, "outerHTML", templates.render("feed-section", section));
        break;
      case FeedStep::Kind::heading:
        out += partialSwap(id + "-h", "outerHTML", templates.render("feed-heading", section));
        break;
      case FeedStep::Kind::append:
        // The heading carries the section's mark, so it is redrawn along with the added rows. Only
        // rows from fromRow on are sent: with five rows and fromRow 3, those at 3 and 4.
        out += partialSwap(id + "-h", "outerHTML", templates.render("feed-heading", section));
        out += partialSwap(id + "-rows", "beforeend",
                           rowsHtml(section.get("rows")->list_value(), step.fromRow, templates));
        break;
      case FeedStep::Kind::remove:
        break;
    }
  }
  return out;
}

}  // namespace brellow::web

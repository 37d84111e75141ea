/*
 * Renders small in-memory templates to pin down how values, partials and errors behave, then loads
 * the real template directory and checks that the names in its list are there. Templates are
 * parsed when the set is built and looked up by name when rendered, so the two kinds of error
 * surface at different moments.
 */
#include "screens/templates.h"

#include <gtest/gtest.h>

namespace brellow::web {
namespace {

TEST(TemplatesTest, UserTextIsEscaped) {
  // The same value goes into a quoted attribute and into text, so one escaping has to suit both
  // places.
  Templates t(Templates::Sources{{"row", "<li title=\"{{name}}\">{{name}}</li>"}});
  TemplateData d;
  d.set("name", text("<script>alert('x')</script> & \"q\""));
  EXPECT_EQ(t.render("row", d),
            "<li title=\"&lt;script&gt;alert(&apos;x&apos;)&lt;/script&gt; &amp; &quot;q&quot;\">"
            "&lt;script&gt;alert(&apos;x&apos;)&lt;/script&gt; &amp; &quot;q&quot;</li>");
}

TEST(TemplatesTest, AValueIsNeverTakenAsAPartial) {
  // Plain mustache would look the partial up among the values too, and run user text as a template.
  Templates t(Templates::Sources{{"page", "[{{> box}}]"}, {"box", "<b>{{name}}</b>"}});
  TemplateData d;
  d.set("name", text("n"));
  d.set("box", text("{{secret}}"));
  d.set("secret", text("leaked"));
  EXPECT_EQ(t.render("page", d), "[<b>n</b>]");

  // With no template of that name the partial renders as nothing, although a value has the name.
  Templates missing(Templates::Sources{{"page", "[{{> other}}]"}});
  TemplateData e;
  e.set("other", text("{{secret}}"));
  e.set("secret", text("leaked"));
  EXPECT_EQ(missing.render("page", e), "[]");
}

TEST(TemplatesTest, BrokenOrUnknownTemplatesAreErrors) {
  // An unclosed section already fails in the constructor; an unknown name can only fail at
  // `render`.
  EXPECT_THROW(Templates(Templates::Sources{{"bad", "{{#open}}never closed"}}), TemplateError);
  Templates t(Templates::Sources{{"a", "x"}});
  EXPECT_THROW(t.render("b", TemplateData()), TemplateError);
}

TEST(TemplatesTest, TheAppTemplatesLoad) {
  Templates t = Templates::load(std::filesystem::path(BRELLOW_WEB_SOURCE) / "templates");
  for (const char* name : {"onboarding", "onboarding-main", "root", "home", "fab", "confirmation", "login", "error",
                           "icon-plus", "icon-lock"})
    EXPECT_TRUE(t.has(name)) << name;
}

}  // namespace
}  // namespace brellow::web

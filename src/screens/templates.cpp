/*
 * Loads mustache sources, checks them and renders them by name. The constructor parses every
 * source once, so a broken template stops the start and not a later page, and keeps each one as a
 * partial too. A render looks names up in the caller's data first, then in the globals, where
 * useAssets keeps the function that turns asset names into addresses.
 */
#include "screens/templates.h"

#include <fstream>
#include <sstream>

#include "exchange/text_matching.h"

namespace brellow::web {
namespace {

using Mustache = kainjow::mustache::mustache;

class TemplateContext final : public kainjow::mustache::context<std::string> {
 public:
  // `data` first, then `globals`.
  TemplateContext(const TemplateData* data, const TemplateData* globals,
                  const std::map<std::string, TemplateData, std::less<>>& partials)
      : partials_(partials) {
    // A push goes to the front of the lookup order, so the globals go in first to be searched
    // last. The context keeps pointers: both values must outlive it.
    push(globals);
    push(data);
  }
  const TemplateData* get_partial(const std::string& name) const override {
    auto it = partials_.find(name);
    return it == partials_.end() ? nullptr : &it->second;
  }

 private:
  const std::map<std::string, TemplateData, std::less<>>& partials_;
};

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  // The input stream is tested, not the output: a file that did not open fails here, while an
  // empty one is a valid empty template.
  if (!in) throw TemplateError("cannot read template " + file.filename().string());
  return out.str();
}

}  // namespace

Templates Templates::load(const std::filesystem::path& folder) {
  std::map<std::string, std::string, std::less<>> sources;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".mustache") sources[entry.path().stem().string()] = readFile(entry.path());
  // Tells only of the templates folder. The icons reuse the code unchecked, so without their
  // folder there are simply no icons.
  if (ec) throw TemplateError("cannot read the templates folder");
  for (const auto& entry : std::filesystem::directory_iterator(folder / "icons", ec))
    if (entry.path().extension() == ".svg") sources["icon-" + entry.path().stem().string()] = readFile(entry.path());
  return Templates(std::move(sources));
}

Templates::Templates(Sources sources) : sources_(std::move(sources)) {
  useAssets({});
  for (const auto& [name, source] : sources_) {
    Mustache check(source);
    if (!check.is_valid()) throw TemplateError("template " + name + ": " + check.error_message());
    partials_.emplace(name, TemplateData(source));
  }
}

std::string Templates::render(std::string_view name, const TemplateData& data) const {
  auto it = sources_.find(name);
  if (it == sources_.end()) throw TemplateError("no template " + std::string(name));
  // Parsed anew for each call, because rendering leaves its error in the template object, where it
  // is read below.
  Mustache tmpl(it->second);
  TemplateContext ctx(&data, &globals_, partials_);
  std::string out = tmpl.render(ctx);
  if (!tmpl.is_valid()) throw TemplateError("template " + std::string(name) + ": " + tmpl.error_message());
  return out;
}

void Templates::useAssets(std::map<std::string, std::string, std::less<>> addresses) {
  // Starts from empty globals, so a second call replaces the earlier addresses. A name that has
  // none falls back: "css/app.css" gives "/static/css/app.css".
  globals_ = TemplateData();
  globals_.set("asset", kainjow::mustache::lambda{[addresses = std::move(addresses)](const std::string& text) {
                 const std::string name(trimmedText(text));
                 auto it = addresses.find(name);
                 return it == addresses.end() ? "/static/" + name : it->second;
               }});
}

}  // namespace brellow::web

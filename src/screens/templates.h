#pragma once

// The page templates: mustache files read once at start, rendered with HTML escaping of every
// value. Partials are looked up among the templates only, never among the values, so user text
// can never become template text.
//
// `{{#asset}}css/bundle.css{{/asset}}` in any template is the address of that static file under
// its hashed name (see static_files.h), or its plain address until useAssets is called.

#include <filesystem>
#include <kainjow/mustache.hpp>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brellow::web {

using TemplateData = kainjow::mustache::data;
using TemplateList = kainjow::mustache::list;

// A text value (a plain `const char*` would become a Boolean).
inline TemplateData text(std::string s) { return TemplateData(std::move(s)); }

class TemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Templates {
 public:
  // Every "*.mustache" file of `folder` by its stem, and every "icons/*.svg" as "icon-NAME".
  // Throws TemplateError naming the file that does not parse.
  static Templates load(const std::filesystem::path& folder);
  using Sources = std::map<std::string, std::string, std::less<>>;
  // Templates given as name → text.
  explicit Templates(Sources sources);

  // Throws TemplateError for an unknown name or a failed render.
  std::string render(std::string_view name, const TemplateData& data) const;
  bool has(std::string_view name) const { return sources_.count(name) > 0; }
  // The static files' addresses by name, as StaticFiles::addresses gives them.
  void useAssets(std::map<std::string, std::string, std::less<>> addresses);

 private:
  std::map<std::string, std::string, std::less<>> sources_;
  std::map<std::string, TemplateData, std::less<>> partials_;
  TemplateData globals_;
};

}  // namespace brellow::web

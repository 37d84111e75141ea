/*
 * Keeps one import sheet per session and moves it from the start page to the file's counts or an
 * error, and on to the save. Routes answer at once: `read` and `save` hand the slow part to the
 * runtime, and the closure each job returns writes the result into the sheet. Jobs share ownership
 * of their sheet, so it may leave the map while they run, and `inProgress` stops a second job on
 * the same sheet. The browser learns the outcome through `status`, which closes the sheet once
 * `isSaved` is set.
 */
#include "screens/import_screen.h"

#include "exchange/csv_template.h"
#include "exchange/export_manager.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/strings.h"
#include "screens/entry_page.h"
#include "screens/pages.h"

namespace brellow::web {
namespace {

TemplateData t(std::string_view key) { return text(localized(key)); }

TemplateData countRow(std::string_view title, std::size_t count) {
  TemplateData d;
  d.set("title", t(title));
  d.set("count", text(std::to_string(count)));
  return d;
}

bool isImportSheet(const AppViewModel& vm) {
  return vm.sheet() && std::holds_alternative<ContentSheet::ImportDataCase>(vm.sheet()->value);
}

// With status 204 htmx swaps nothing into the page, yet it still obeys an HX-Redirect header,
// which several callers add.
WebResponse noContent() {
  WebResponse r;
  r.status = 204;
  r.contentType.clear();
  return r;
}

}  // namespace

ImportScreen::ImportScreen(const Templates& templates, Runtime& runtime, const SettingsScreen& settings)
    : templates_(templates), runtime_(runtime), settings_(settings) {}

ImportScreen::~ImportScreen() = default;

// Drops only the map's share: a job still running keeps the sheet alive until its closure is done.
void ImportScreen::forget(const std::string& sessionId) { sheets_.erase(sessionId); }

void ImportScreen::sweep(Date now) {
  std::erase_if(sheets_, [now](const auto& entry) {
    // Each post and each status request renews `touched`, so a sheet polled during a long job does
    // not age. One last touched at 12:00 goes at the first sweep from 12:05 on.
    return !entry.second->model.inProgress && now - entry.second->touched >= kSheetIdle;
  });
}

// Counts the other sheets that hold or are reading a file; the caller's own is left out because
// the new read takes its place. With two others there is room for a third. With three, the idle
// one touched longest ago is erased, which again leaves two plus the caller.
bool ImportScreen::makeRoomForRead(const SheetPtr& reading) {
  // A non-empty path means that a read has finished, so a sheet showing the error page counts too.
  auto holdsFile = [](const Sheet& sheet) { return sheet.model.inProgress || !sheet.model.path.empty(); };
  std::size_t held = 0;
  auto idlest = sheets_.end();
  for (auto it = sheets_.begin(); it != sheets_.end(); ++it) {
    if (it->second == reading || !holdsFile(*it->second)) continue;
    ++held;
    if (!it->second->model.inProgress && (idlest == sheets_.end() || it->second->touched < idlest->second->touched))
      idlest = it;
  }
  if (held < kMaxReadSheets) return true;
  if (idlest == sheets_.end()) return false;
  // The session that loses its sheet here finds none at its next post and is redirected to
  // `/import`.
  sheets_.erase(idlest);
  return true;
}

WebResponse ImportScreen::render(std::string_view name, const TemplateData& data, int status) const {
  WebResponse r;
  r.status = status;
  r.body = templates_.render(name, data);
  return r;
}

TemplateData ImportScreen::sheetData(const Sheet& sheet) const {
  const ImportViewModel& m = sheet.model;
  TemplateData d;
  // The last element of the path is the page on show, and an empty path is the start page. The
  // texts set further down follow the same three-way choice.
  const bool file = !m.path.empty() && m.path.back() == ImportViewModel::Path::file;
  const bool error = !m.path.empty() && m.path.back() == ImportViewModel::Path::error;
  d.set("title", t(file ? "File Contains" : error ? "Failed File Reading" : "Import"));
  d.set("closeLabel", t("Close"));
  d.set("backLabel", t("Back"));
  d.set("hasBack", !m.path.empty());
  d.set("inProgress", m.inProgress);
  d.set("start", m.path.empty());
  d.set("file", file);
  d.set("error", error);
  d.set("getTemplate", t("Get template"));
  d.set("busyLabel", t("Working…"));
  if (m.path.empty()) {
    d.set("intro",
          t("Brellow supports CSV data format. Use the template below to ensure your data is imported correctly."));
    d.set("importButton", t("Import data (button)"));
    d.set("dropHint", t("Or drop a CSV file here."));
  } else if (file) {
    TemplateList counts;
    counts.push_back(countRow("New Accounts", m.importedAccounts.size()));
    counts.push_back(countRow("New Transactions", m.importedEntries.size()));
    counts.push_back(countRow("New Categories", m.importedCategories.size()));
    d.set("counts", counts);
    d.set("canSave", m.canSave());
    d.set("saveLabel", t("Save data"));
  } else {
    d.set("errorText",
          t("The file doesn’t match the Brellow template. Please use the provided template to import your data."));
  }
  return d;
}

WebResponse ImportScreen::body(const SheetPtr& sheet) const {
  return render("settings-import-body", sheetData(*sheet));
}

WebResponse ImportScreen::download(std::string text, const std::string& fileName) const {
  WebResponse r;
  r.contentType = "text/csv; charset=utf-8";
  r.body = std::move(text);
  r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + fileName + "\"");
  return r;
}

// Builds the whole text within the request, from the main context, unlike reading and saving an
// import.
WebResponse ImportScreen::exportFile(AppViewModel& vm) const {
  try {
    return download(ExportManager::contextCsvText(vm.mainContext(), settings_.exportOptions()),
                    ExportManager::fileName(now()));
  } catch (const std::exception& e) {
    // Nothing is shown: the page stays as it was.
    logLine(std::string("Error exporting: ") + e.what());
    return noContent();
  }
}

WebResponse ImportScreen::read(const WebRequest& request, const SheetPtr& sheet, AppViewModel& vm) {
  ImportViewModel& m = sheet->model;
  // Tested before making room, so that a repeated post during a read cannot push out another
  // session's sheet.
  if (m.inProgress) return body(sheet);
  if (!makeRoomForRead(sheet)) {
    WebResponse busy =
        render("entry-toast", toastData(localized("Other files are being read. Try again in a moment.")), 503);
    busy.headers.emplace_back("Retry-After", "5");
    return busy;
  }
  m.inProgress = true;
  m.failure.clear();
  // The worker gets its own copy of the upload, because this request is answered before the read
  // is done.
  auto text = std::make_shared<const std::string>(request.upload);
  Container* container = &vm.container();
  // Expires with the screen, which turns a closure that arrives later into a no-op.
  std::weak_ptr<bool> alive = alive_;
  runtime_.background([sheet, text, container, alive](const CancelToken&) -> Closure {
    // Runs on the worker and must not touch the sheet's model, which pages may be rendering
    // meanwhile. The result waits in `found` until the closure applies it.
    auto found = std::make_shared<ImportViewModel::Read>(ImportViewModel::readFile(*text, *container));
    return [sheet, found, alive] {
      if (!alive.lock()) return;
      sheet->model.applyRead(std::move(*found));
      if (!sheet->model.failure.empty()) logLine("Failed reading the import file: " + sheet->model.failure);
    };
  });
  return body(sheet);
}

WebResponse ImportScreen::save(const SheetPtr& sheet, AppViewModel& vm) {
  ImportViewModel& m = sheet->model;
  // Saving needs the counts page on top and something to save. A second click, or a post after
  // going back, just gets the sheet as it stands.
  if (m.inProgress || !m.canSave() || m.path.empty() || m.path.back() != ImportViewModel::Path::file)
    return body(sheet);
  m.inProgress = true;
  m.failure.clear();
  struct Lists {
    std::vector<ImportedAccount> accounts;
    std::vector<ImportedCategory> categories;
    std::vector<ImportedEntry> entries;
  };
  // Copied so that the worker reads lists that nobody else changes, whatever happens to the model
  // during the save.
  auto lists = std::make_shared<const Lists>(Lists{m.importedAccounts, m.importedCategories, m.importedEntries});
  Container* container = &vm.container();
  // A plain pointer that may dangle by the time the save ends; the closure may use it only after
  // `modelAlive` has been checked.
  AppViewModel* model = &vm;
  std::weak_ptr<bool> modelAlive = vm.aliveToken();
  std::weak_ptr<bool> alive = alive_;
  runtime_.background([sheet, lists, container, model, modelAlive, alive](const CancelToken&) -> Closure {
    // An empty optional means that the save succeeded; otherwise it holds the reason for the
    // failure.
    auto failure = std::make_shared<std::optional<std::string>>(
        ImportViewModel::saveLists(*container, lists->accounts, lists->categories, lists->entries));
    return [sheet, failure, model, modelAlive, alive] {
      if (!alive.lock()) return;
      if (!modelAlive.lock()) {
        // The browser's model is gone; the store has the data, and the next model reads it.
        sheet->model.inProgress = false;
        sheet->model.isSaved = !*failure;
        return;
      }
      if (sheet->model.finishSave(model->mainContext(), *failure)) model->send(action::UpdateData{});
    };
  });
  return body(sheet);
}

// Answers the sheet's polling. A sheet that was swept, pushed out or already closed sends the
// browser back to the settings.
WebResponse ImportScreen::status(const std::string& sessionId, AppViewModel& vm) {
  auto it = sheets_.find(sessionId);
  if (it == sheets_.end()) {
    WebResponse r = noContent();
    r.headers.emplace_back("HX-Redirect", "/settings");
    return r;
  }
  // Holds the sheet beyond the erase below, which invalidates `it` and drops the map's share.
  SheetPtr sheet = it->second;
  sheet->touched = now();
  if (sheet->model.isSaved) {
    // Saved: the sheet closes.
    sheet->model.isSaved = false;
    sheets_.erase(it);
    // Another sheet may have been presented while the save ran, and that one must stay open.
    if (isImportSheet(vm)) vm.send(action::DismissSheet{});
    WebResponse r = noContent();
    r.headers.emplace_back("HX-Redirect", "/settings");
    return r;
  }
  return body(sheet);
}

WebResponse ImportScreen::openSheet(const WebRequest& request, const std::string& sessionId, AppViewModel& vm,
                                    TemplateData frame) {
  // Every opening starts afresh.
  auto sheet = std::make_shared<Sheet>();
  sheet->touched = now();
  // Replaces the session's earlier sheet, if any. A job still running on the old one ends in an
  // object that is no longer shown, though a save still reaches the store.
  sheets_[sessionId] = sheet;
  vm.send(action::PresentSheet{ContentSheet{ContentSheet::ImportDataCase{}}});
  vm.send(action::ShowFloatingBar{false});
  vm.send(action::LoadCurrencies{});
  // The sheet is drawn as part of the full settings page, so its data has to be in the frame
  // before that page is rendered.
  frame.set("importSheet", sheetData(*sheet));
  return settings_.settingsPage(request, vm, std::move(frame));
}

void ImportScreen::addRoutes(RouteTable& routes, std::function<TemplateData(const RouteCall&)> frame) {
  routes.get("/export", [this](const RouteCall& c) { return exportFile(c.model()); });
  routes.get("/import/template", [this](const RouteCall&) {
    return download(std::string(templateCsvText()), std::string(kTemplateFileName));
  });
  routes.get("/import",
             [this, frame](const RouteCall& c) { return openSheet(c.request, c.sessionId, c.model(), frame(c)); });
  routes.get("/import/status", [this](const RouteCall& c) { return status(c.sessionId, c.model()); });
  // The sheet's own posts: none before it is open.
  auto withSheet = [&](std::string path, std::function<WebResponse(const RouteCall&, const SheetPtr&)> handler) {
    // The stored handler takes `this` and its own copy of the inner handler, nothing by reference,
    // since the locals of addRoutes are gone when a request comes. The screen must therefore
    // outlive the routes.
    routes.post(std::move(path), [this, handler = std::move(handler)](const RouteCall& c) {
      auto it = sheets_.find(c.sessionId);
      if (it == sheets_.end()) {
        WebResponse r = noContent();
        r.headers.emplace_back("HX-Redirect", "/import");
        return r;
      }
      SheetPtr sheet = it->second;
      sheet->touched = now();
      return handler(c, sheet);
    });
  };
  withSheet("/import/file", [this](const RouteCall& c, const SheetPtr& sheet) {
    // An empty file does nothing further.
    if (c.request.upload.empty() && !sheet->model.inProgress) return body(sheet);
    return read(c.request, sheet, c.model());
  });
  withSheet("/import/back", [this](const RouteCall&, const SheetPtr& sheet) {
    // Ignored while a job runs, whose closure will still write to this sheet. Going back to the
    // start page empties the path, so the sheet no longer counts towards kMaxReadSheets.
    if (!sheet->model.inProgress && !sheet->model.path.empty()) sheet->model.path.pop_back();
    return body(sheet);
  });
  withSheet("/import/save", [this](const RouteCall& c, const SheetPtr& sheet) { return save(sheet, c.model()); });
}

}  // namespace brellow::web

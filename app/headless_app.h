#pragma once

#include <memory>

#include "cli_session.h"
#include "core/app_view_model.h"
#include "platform/runtime.h"

namespace brellow::cli {

// The app model of one command on the store's main context, with a runtime that runs its
// background work when the command waits for it.
struct HeadlessApp {
  // The sync monitor hears the cloud mirror's imports when `cloud` is given.
  explicit HeadlessApp(Session& session, std::shared_ptr<CloudEventSource> cloud = nullptr);

  RealRuntime runtime;  // outlives the model, whose pending work it holds
  std::unique_ptr<AppViewModel> vm;

  Context& ctx() const { return vm->mainContext(); }
  // Until the model's background work is applied.
  void waitUntilIdle() { runtime.runUntilIdle(); }
};

}  // namespace brellow::cli

#pragma once

#include <memory>

#include "assembly/app_assembly.h"
#include "cli_session.h"
#include "core/app_view_model.h"
#include "platform/runtime.h"

namespace brellow::cli {

// The app model of one command on the store's main context, with a runtime that runs its
// background work when the command waits for it.
struct HeadlessApp {
  // `screens`: none for a command that prints no list screen, so that the refresh after each
  // change does not build them. The sync monitor hears the cloud mirror's imports when `cloud`
  // is given.
  HeadlessApp(Session& session, ListScreens screens, std::shared_ptr<CloudEventSource> cloud = nullptr);

  RealRuntime runtime;  // outlives the model, whose pending work it holds
  std::unique_ptr<AppViewModel> vm;

  Context& ctx() const { return vm->mainContext(); }
  // Until the model's background work is applied.
  void waitUntilIdle() { runtime.runUntilIdle(); }
};

}  // namespace brellow::cli

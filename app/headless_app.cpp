/*
 * Builds a command's app model over the repaired store, handing it the runtime member, which is
 * declared before vm and so already constructed.
 */
#include "headless_app.h"

#include "assembly/app_assembly.h"

namespace brellow::cli {

HeadlessApp::HeadlessApp(Session& session, ListScreens screens, std::shared_ptr<CloudEventSource> cloud)
    : vm(makeAppViewModel(session.container(), session.preferences(), runtime, session.settings(), ModelContext::shared,
                          std::move(cloud), screens)) {}

}  // namespace brellow::cli

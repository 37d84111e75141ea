#include "headless_app.h"

#include "screens/app_assembly.h"

namespace brellow::cli {

HeadlessApp::HeadlessApp(Session& session, std::shared_ptr<CloudEventSource> cloud)
    : vm(makeAppViewModel(session.container(), session.preferences(), runtime, session.settings(), ModelContext::shared,
                          std::move(cloud))) {}

}  // namespace brellow::cli

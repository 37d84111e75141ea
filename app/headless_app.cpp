#include "headless_app.h"

#include "screens/app_assembly.h"

namespace brellow::cli {

HeadlessApp::HeadlessApp(Session& session)
    : vm(makeAppViewModel(session.container(), session.preferences(), runtime, session.settings())) {}

}  // namespace brellow::cli

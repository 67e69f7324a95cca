#pragma once

// Project tabs: each holds a folder (or none) and its own documents. The
// App operations (open_project, switch_project, close_project,
// tab_documents) are declared in app.h and defined in projects.cpp; the
// ProjectTab record and the tab-id counter are in project_tab.h.

#include "workspace/workspace.h"

namespace nv {

class App;
class SharedRepaint;

namespace projects {

// The App's relay to its GUI link, made on first use: the repaint requests
// of detached threads go through it and fall silent once the App is gone.
SharedRepaint& repaint_relay(App& app);

// Repaint requests of a workspace's or a search's threads; empty hooks
// without a GUI link.
Repainter repainter_for(App& app);

}  // namespace projects
}  // namespace nv

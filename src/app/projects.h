#pragma once

// Project tabs: each holds a folder (or none) and its own documents. The
// App operations (open_project, switch_project, close_project,
// tab_documents) are declared in app.h and defined in projects.cpp; the
// ProjectTab record and the tab-id counter are in project_tab.h.

#include "workspace/workspace.h"

namespace nv {

class GuiLink;

namespace projects {

// Repaint requests of a workspace's threads, through the GUI link (which
// may be called from any thread); empty hooks without one.
Repainter repainter_for(GuiLink* gui);

}  // namespace projects
}  // namespace nv

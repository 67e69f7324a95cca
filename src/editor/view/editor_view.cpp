#include "editor/view/editor_view.h"

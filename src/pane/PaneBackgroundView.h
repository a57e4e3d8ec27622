#pragma once

// The pane's background view lives with the preview, whose root view it also is.
#include "preview/PaneBackgroundView.h"

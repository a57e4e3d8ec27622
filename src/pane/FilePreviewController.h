#pragma once

// The pane's preview is the preview subsystem's controller.
#include "preview/FilePreviewController.h"

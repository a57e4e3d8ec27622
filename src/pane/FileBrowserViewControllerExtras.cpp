#include "FileBrowserViewController.h"

void FileBrowserViewController::bulkRename()
{
}

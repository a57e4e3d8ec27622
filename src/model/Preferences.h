#pragma once

// Typed access to the settings that several places read. Every read goes to AppDefaults::store()
// at the moment of the read; each reader supplies its own default (nothing is registered).
// Setters run on the main thread and post tovrelDisplayPreferencesChanged.

#include "model/FileSort.h"

#include <QMap>
#include <QString>

namespace Preferences
{

FileSort sort();
// Writes "sortKey" and "sortAscending" and posts, only when the value changes.
void setSort(const FileSort &sort);

bool showHiddenFiles();
void setShowHiddenFiles(bool show); // always posts

bool calculateFolderSizes();
bool checkForUpdates();

// Whether the preview beside the list is shown ("markdownPreview").
bool filePreview();
void setFilePreview(bool show); // always posts

double previewZoom();
// The share of the pane's width given to the preview ("markdownPreviewFraction").
double filePreviewFraction();
bool colorFoldersByTag();
// Empty unless every key and value is text.
QMap<QString, QString> previousFileHandlers();
bool confirmPaneTransfer();

} // namespace Preferences

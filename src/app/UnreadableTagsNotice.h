#pragma once

// Telling the user, once, what of the tag library file could not be read. The tag store keeps
// every record it can read and moves the file aside as it was (TagStore::unreadable()); the next
// start reads the file written in its place, so this is said at one start only.

#include "platform/AlertPresenter.h"
#include "tags/TagStore.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace UnreadableTagsNotice
{

// What could not be read and where the file went.
AlertPresenter::Alert alert(const TagStore::Unreadable &unreadable, const QString &filePath);

// Once `store` has moved its unreadable file aside, tells it over the window `window` names then
// (none: application-modal). Nothing when the file was read in full.
QCoro::Task<> tell(TagStore *store, std::function<QWidget *()> window);

} // namespace UnreadableTagsNotice

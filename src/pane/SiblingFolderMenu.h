#pragma once

// The context menu of a crumb: the folders beside the crumb's folder (its own included, marked
// with a check), and going to the one chosen. The parent folder is listed each time the menu is
// filled, hidden folders only when the showHiddenFiles setting is on.

#include <QUrl>

#include <functional>

class QMenu;

namespace SiblingFolderMenu
{

inline constexpr qsizetype limit = 300;

// Empties `menu` and fills it for the crumb of `url`.
void fill(QMenu *menu, const QUrl &url, const std::function<void(const QUrl &)> &navigate);

} // namespace SiblingFolderMenu

/*
 * Holds the shown location between two stacks: a visit pushes it onto the back stack and empties
 * the forward one, and going back or forward moves one location across.
 */
#include "NavigationHistory.h"

#include "platform/Text.h"

QUrl NavigationHistory::standardized(const QUrl &url)
{
    if (url.isLocalFile())
        return QUrl::fromLocalFile(Text::standardizedPath(url.toLocalFile()));
    return url.adjusted(QUrl::StripTrailingSlash);
}

NavigationHistory::NavigationHistory(const QUrl &first)
    : current(standardized(first))
{
}

void NavigationHistory::visit(const QUrl &url)
{
    const QUrl target = standardized(url);
    // Scheme and path alone decide whether a place is new, so a URL that differs just in its query
    // records nothing and keeps the forward entries.
    if (target.scheme() == current.scheme() && target.path() == current.path())
        return;
    backStack.append(current);
    if (backStack.size() > limit)
        backStack.remove(0, backStack.size() - limit);
    current = target;
    forwardStack.clear();
}

std::optional<QUrl> NavigationHistory::goBack()
{
    if (backStack.isEmpty())
        return std::nullopt;
    forwardStack.append(current);
    current = backStack.takeLast();
    return current;
}

std::optional<QUrl> NavigationHistory::goForward()
{
    if (forwardStack.isEmpty())
        return std::nullopt;
    backStack.append(current);
    current = forwardStack.takeLast();
    return current;
}

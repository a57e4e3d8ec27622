// The saved session: written once when the application terminates, read once at launch.

#include "AppDelegate.h"

#include "PaneContainerViewController.h"
#include "PaneGroupController.h"

#include "pane/TagLocation.h"
#include "platform/DefaultsStore.h"
#include "platform/TabGroupWindow.h"
#include "platform/WindowPlacement.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace
{
// A JSON number that is a whole 64-bit integer.
std::optional<qint64> integerValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (std::floor(number) != number || number < -9.2e18 || number > 9.2e18)
        return std::nullopt;
    return qint64(number);
}
} // namespace

QByteArray AppDelegate::encodeSession(const QList<SavedWindow> &windows)
{
    QJsonArray list;
    for (const SavedWindow &window : windows) {
        QJsonArray tabs;
        for (const PaneLayout &tab : window.tabs)
            tabs.append(tab.toJson());
        QJsonObject record;
        record.insert(QLatin1String("frame"), window.frame);
        record.insert(QLatin1String("tabs"), tabs);
        record.insert(QLatin1String("selectedIndex"), double(window.selectedIndex));
        list.append(record);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

std::optional<QList<AppDelegate::SavedWindow>> AppDelegate::decodeSession(const QByteArray &data,
                                                                         bool *unreadable)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    // A window or a tab that does not decode costs itself only. What is read is cut to what the
    // windows can hold, so that no stored session, however made, holds up the start: the windows
    // in front (stored last) first, each tab with its first panes.
    bool dropped = false;
    QList<SavedWindow> windows;
    qsizetype tabsLeft = maximumSavedTabs;
    const QJsonArray list = document.array();
    for (qsizetype at = list.size() - 1;
         at >= 0 && windows.size() < maximumSavedWindows && tabsLeft > 0; --at) {
        const QJsonValue value = list.at(at);
        const QJsonObject record = value.toObject();
        const QJsonValue frame = record.value(QLatin1String("frame"));
        const QJsonValue tabs = record.value(QLatin1String("tabs"));
        const std::optional<qint64> selected
            = integerValue(record.value(QLatin1String("selectedIndex")));
        if (!value.isObject() || !frame.isString() || !tabs.isArray() || !selected) {
            dropped = true;
            continue;
        }
        SavedWindow window;
        window.frame = frame.toString().left(maximumFrameTextLength);
        window.selectedIndex = *selected;
        const QJsonArray tabList = tabs.toArray();
        for (const QJsonValue &tab : tabList) {
            if (window.tabs.size() >= tabsLeft)
                break;
            std::optional<PaneLayout> layout = PaneLayout::fromJson(tab);
            if (!layout) {
                dropped = true;
                continue;
            }
            if (std::optional<PaneLayout> kept = boundedLayout(*layout))
                window.tabs.append(std::move(*kept));
        }
        tabsLeft -= window.tabs.size();
        windows.append(std::move(window));
    }
    std::reverse(windows.begin(), windows.end());
    if (unreadable)
        *unreadable = dropped;
    return windows;
}

std::optional<PaneLayout> AppDelegate::boundedLayout(const PaneLayout &layout)
{
    PaneLayout kept = layout;
    if (kept.dividerFraction
        && !(std::isfinite(*kept.dividerFraction) && *kept.dividerFraction >= 0
             && *kept.dividerFraction <= 1))
        kept.dividerFraction.reset();
    // The older form shows its first two locations at most.
    if (kept.paths.size() > PaneContainerViewController::maximumPanes)
        kept.paths.resize(PaneContainerViewController::maximumPanes);
    if (!kept.tree)
        return kept;
    const std::optional<PaneTreeLayout> tree
        = kept.tree->bounded(PaneContainerViewController::maximumPanes);
    // A tree without a pane restores nothing.
    if (!tree)
        return std::nullopt;
    if (tree->paneCount() != kept.tree->paneCount()) {
        // Panes were cut: which one was active is no longer known.
        kept.paths = tree->paths();
        kept.activeIndex = 0;
    }
    kept.tree = tree;
    return kept;
}

QList<AppDelegate::SavedWindow> AppDelegate::currentSession() const
{
    QList<SavedWindow> records;
    // Back to front, so that restoring in stored order leaves the front group in front.
    const QList<TabGroupWindow *> groups = TabGroupWindow::groupsFrontToBack();
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
        SavedWindow record;
        const QList<QWidget *> pages = (*group)->pages();
        for (QWidget *page : pages) {
            const auto controller = std::find_if(
                m_controllers.cbegin(), m_controllers.cend(),
                [page](const BrowserWindowController *c) { return c->window() == page; });
            if (controller == m_controllers.cend())
                continue;
            const PaneContainerViewController *panes = (*controller)->panes();
            const PaneTreeLayout tree = panes->root()->layoutTree();
            PaneLayout layout;
            layout.paths = tree.paths();
            layout.activeIndex = panes->activeIndex();
            layout.tree = tree;
            record.tabs.append(layout);
        }
        if (record.tabs.isEmpty())
            continue;
        record.selectedIndex = std::max<qsizetype>(0, pages.indexOf((*group)->selectedPage()));
        record.frame = (*group)->frameText();
        records.append(record);
    }
    return records;
}

void AppDelegate::saveSession()
{
    QList<SavedWindow> records = currentSession();
    // Closing the last window is how a quit starts here: the next start brings back what was
    // open then rather than nothing.
    if (records.isEmpty() && m_controllers.isEmpty() && m_lastWindows)
        records = *m_lastWindows;
    DefaultsStore::standard()->setValue(savedWindowsKey, encodeSession(records));
}

void AppDelegate::fitPanesToScreen(TabGroupWindow *group,
                                   const QList<BrowserWindowController *> &tabs,
                                   const QString &frame)
{
    // The screen the frame comes back on; the one the window is on when it is no frame.
    const std::optional<QRect> saved = TabGroupWindow::frameFromText(frame);
    const QScreen *screen = saved ? WindowPlacement::screenFor(*saved) : group->screen();
    if (!screen)
        return;
    // What the window takes beside its panes (sidebar, toolbar, menu bar, tab bar), from its
    // minimum as laid out with the tab that needs the most.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout *layout = group->layout())
        layout->activate();
    QSize panes(0, 0);
    for (BrowserWindowController *tab : tabs)
        panes = panes.expandedTo(tab->panes()->neededSize());
    const QSize minimum = group->minimumSize().expandedTo(group->minimumSizeHint());
    const QSize beside = (minimum - panes).expandedTo(QSize(0, 0));
    const QMargins margins = WindowPlacement::frameMargins(group);
    const QSize decorations(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QSize room = screen->availableGeometry().size() - decorations - beside;
    for (BrowserWindowController *tab : tabs)
        tab->panes()->fitWithin(room);
    // The window's minimum follows before the window is placed.
    if (QLayout *layout = group->layout())
        layout->activate();
}

bool AppDelegate::restoreSession()
{
    DefaultsStore *store = DefaultsStore::standard();
    const std::optional<QByteArray> data = store->dataValue(savedWindowsKey);
    if (!data) {
        // Another kind of value there is no session: kept aside before the quit writes one.
        if (store->contains(savedWindowsKey))
            store->setAside(savedWindowsKey);
        return false;
    }
    bool unreadable = false;
    const std::optional<QList<SavedWindow>> records = decodeSession(*data, &unreadable);
    if (!records || unreadable)
        store->setAside(savedWindowsKey);
    if (!records || records->isEmpty())
        return false;
    return openSavedWindows(*records);
}

bool AppDelegate::openSavedWindows(const QList<SavedWindow> &records)
{
    bool restored = false;
    for (const SavedWindow &record : records) {
        QList<PaneLayout> tabs;
        for (const PaneLayout &saved : record.tabs) {
            const std::optional<PaneTreeLayout> tree = saved.resolvedTree().pruned(
                [](const QString &path) { return TagLocation::exists(path); });
            if (!tree)
                continue;
            PaneLayout layout;
            layout.paths = tree->paths();
            layout.activeIndex = layout.paths.size() == saved.paths.size() ? saved.activeIndex : 0;
            layout.tree = *tree;
            tabs.append(layout);
        }
        if (tabs.isEmpty())
            continue;

        // The group takes its tabs, its panes and its frame before it shows, so that the window
        // manager maps it where it belongs.
        QList<BrowserWindowController *> shown;
        BrowserWindowController *first = makeController(tabs.first());
        TabGroupWindow *group = first->ensureTabGroup();
        shown.append(first);
        for (qsizetype i = 1; i < tabs.size(); ++i) {
            BrowserWindowController *controller = makeController(tabs.at(i));
            BrowserWindowController *previous = shown.last();
            group->addPage(controller->window(), controller->title(), previous->window());
            controller->ensureTabGroup();
            shown.append(controller);
        }
        fitPanesToScreen(group, shown, record.frame);
        group->setFrameText(record.frame);
        const qsizetype selected
            = std::clamp<qint64>(record.selectedIndex, 0, qint64(shown.size() - 1));
        BrowserWindowController *key = shown.at(selected);
        key->tabGroup()->selectPage(key->window());
        key->showWindow();
        restored = true;
    }
    return restored;
}

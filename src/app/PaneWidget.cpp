/*
 * Holds the parts of a pane that do not depend on its kind: how one is made, how its location is
 * written as text, and how its list gets the keyboard focus. Creation goes through one replaceable
 * factory shared by the whole process. The rest builds on the virtual methods that a concrete pane
 * supplies.
 */
#include "PaneWidget.h"

#include "FileBrowserPane.h"
#include "pane/TagLocation.h"
#include "platform/KeyboardFocus.h"

#include <QDir>
#include <QPointer>

#include <algorithm>

namespace
{
// A static inside the function is built on first use, so the factory can be set or read at any
// time during startup.
PaneWidget::Factory &factory()
{
    static PaneWidget::Factory current;
    return current;
}
} // namespace

PaneWidget::PaneWidget(QWidget *parent)
    : QWidget(parent)
{
}

PaneWidget::~PaneWidget() = default;

PaneWidget *PaneWidget::create(const QUrl &location)
{
    if (factory())
        return factory()(location);
    return new FileBrowserPane(location);
}

void PaneWidget::setFactory(Factory newFactory)
{
    factory() = std::move(newFactory);
}

// Fetches the whole selection before testing; only the tests stop at the first failure.
bool PaneWidget::everySelectedItem(const std::function<bool(const SelectedItem &)> &test) const
{
    const QList<SelectedItem> items = selectedItems();
    return std::all_of(items.begin(), items.end(), test);
}

QList<QUrl> PaneWidget::selectedURLs() const
{
    QList<QUrl> urls;
    for (const SelectedItem &item : selectedItems())
        urls.append(item.url);
    return urls;
}

bool PaneWidget::focusList()
{
    return KeyboardFocus::give(outlineView(), [this] { return isActivePane(); });
}

void PaneWidget::focusListLater()
{
    // Every tab of a restored window is shown once as it is built: by the time this runs, the
    // tabs built before the selected one, or after it, are hidden again.
    QPointer<PaneWidget> self(this);
    // The pane may be deleted before this runs. The guarded pointer is then null and the condition
    // false, so a dead pane is never asked whether it is active.
    KeyboardFocus::giveLater(outlineView(), [self] { return self && self->isActivePane(); });
}

void PaneWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show counts, whether or not the flag was set by then: setting
    // focusesOnFirstAppear later has no effect.
    if (!m_appeared && focusesOnFirstAppear)
        focusListLater();
    m_appeared = true;
}

QUrl PaneWidget::locationFromText(const QString &text)
{
    return TagLocation::location(text);
}

QString PaneWidget::locationText(const QUrl &location)
{
    if (location.isLocalFile())
        return location.toLocalFile();
    return location.toString(QUrl::FullyEncoded);
}

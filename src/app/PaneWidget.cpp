#include "PaneWidget.h"

#include "PlaceholderPane.h"
#include "pane/TagLocation.h"

#include <QDir>

namespace
{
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
    return new PlaceholderPane(location);
}

void PaneWidget::setFactory(Factory newFactory)
{
    factory() = std::move(newFactory);
}

QList<QUrl> PaneWidget::selectedURLs() const
{
    QList<QUrl> urls;
    for (const SelectedItem &item : selectedItems())
        urls.append(item.url);
    return urls;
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

#include "InfoPanels.h"

#include "InfoView.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

namespace
{

QHash<QString, QWidget *> &table()
{
    static QHash<QString, QWidget *> panels;
    return panels;
}

QScreen *targetScreen()
{
    if (QWidget *active = QApplication::activeWindow())
        return active->screen();
    return QGuiApplication::primaryScreen();
}

QWidget *makePanel(const QUrl &url, const QString &path, int index)
{
    auto *panel = new QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                           | Qt::WindowCloseButtonHint);
    panel->setWindowTitle(InfoView::displayName(path) + QStringLiteral(" の情報"));
    // Closing only hides the panel: the table keeps it until the item is asked for again.
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    panel->setAttribute(Qt::WA_MacAlwaysShowToolWindow, true);
    panel->resize(InfoView::width, 360);

    // A panel has no menu bar of its own: it answers the keys that close a window itself.
    auto *closing = new QAction(panel);
    closing->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    closing->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(closing, &QAction::triggered, panel, &QWidget::close);
    panel->addAction(closing);

    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window follows the content's size as rows come and go.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new InfoView(url, panel));
    layout->activate();

    if (QScreen *screen = targetScreen()) {
        const QRect centred = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, panel->size(),
                                                  screen->availableGeometry());
        const int offset = InfoPanels::cascadeOffset * index;
        panel->move(centred.topLeft() + QPoint(offset, offset));
    }
    return panel;
}

} // namespace

namespace InfoPanels
{

void show(const QList<QUrl> &urls)
{
    const int count = std::min<int>(urls.size(), maximumPanels);
    for (int i = 0; i < count; ++i) {
        const QString path = InfoView::pathOf(urls.at(i));
        if (path.isEmpty())
            continue;
        QWidget *existing = table().value(path);
        if (existing && existing->isVisible()) {
            existing->raise();
            continue;
        }
        QWidget *panel = makePanel(urls.at(i), path, i);
        panel->show();
        panel->raise();
        panel->activateWindow();
        table().insert(path, panel);
        if (existing)
            existing->deleteLater();
    }
}

const QHash<QString, QWidget *> &panels()
{
    return table();
}

InfoView *view(QWidget *panel)
{
    return panel ? panel->findChild<InfoView *>() : nullptr;
}

void resetForTesting()
{
    const QList<QWidget *> all = table().values();
    table().clear();
    qDeleteAll(all);
}

} // namespace InfoPanels

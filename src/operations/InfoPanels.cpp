#include "InfoPanels.h"

#include "InfoView.h"
#include "platform/ShownText.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace
{

QHash<QString, QWidget *> &table()
{
    static QHash<QString, QWidget *> panels;
    return panels;
}

QString panelTitle(const QString &path)
{
    return ShownText::windowTitle(InfoView::displayName(path) + QStringLiteral(" の情報"));
}

QScreen *targetScreen()
{
    if (QWidget *active = QApplication::activeWindow())
        return active->screen();
    return QGuiApplication::primaryScreen();
}

// The panel as tall as its content, up to the height of the screen's free area, and wholly on
// that area; beyond that height its content scrolls.
void fitToContent(QWidget *panel, QScrollArea *area, InfoView *view, const QScreen *screen)
{
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // The frame of a panel not shown yet is unknown: room is left for a title bar.
    const int frame = panel->isVisible() ? panel->frameGeometry().height() - panel->height()
                                         : panel->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int room = std::max(1, free.height() - frame);
    const int wanted = view->heightForWidth(InfoView::width);
    const bool scrolls = wanted > room;
    const int scrollBar = scrolls ? area->verticalScrollBar()->sizeHint().width() : 0;
    panel->resize(InfoView::width + scrollBar, std::min(wanted, room));

    QRect placed = panel->frameGeometry();
    if (!panel->isVisible())
        placed.setHeight(panel->height() + frame);
    const QPoint onScreen(std::clamp(placed.left(), free.left(),
                                     std::max(free.left(), free.right() + 1 - placed.width())),
                          std::clamp(placed.top(), free.top(),
                                     std::max(free.top(), free.bottom() + 1 - placed.height())));
    if (onScreen != placed.topLeft())
        panel->move(onScreen);
}

QWidget *makePanel(const QUrl &url, const QString &path, int index)
{
    auto *panel = new QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                           | Qt::WindowCloseButtonHint);
    panel->setWindowTitle(panelTitle(path));
    // A closed panel goes, and the table forgets it: the item asked for again gets a fresh one.
    // It is kept under the path its item has now, which may no longer be the one asked for.
    panel->setAttribute(Qt::WA_DeleteOnClose, true);
    panel->setAttribute(Qt::WA_MacAlwaysShowToolWindow, true);
    QObject::connect(panel, &QObject::destroyed, [panel] {
        for (auto it = table().begin(); it != table().end();) {
            if (it.value() == panel)
                it = table().erase(it);
            else
                ++it;
        }
    });
    // Panels still open go with the application, like the other process-wide windows.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, panel, &QObject::deleteLater);

    // A panel has no menu bar of its own: it answers the keys that close a window itself.
    auto *closing = new QAction(panel);
    closing->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    closing->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(closing, &QAction::triggered, panel, &QWidget::close);
    panel->addAction(closing);

    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // Every value is shown whole, however long: the panel grows with its content up to the
    // screen, and scrolls past that.
    auto *area = new QScrollArea(panel);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    auto *view = new InfoView(url, area);
    area->setWidget(view);
    layout->addWidget(area);
    // The item was renamed or moved: the panel goes with it, and asking for the item at its new
    // path brings this panel to the front (unless another panel shows that path already).
    QObject::connect(view, &InfoView::moved, panel, [panel, view](const QString &from) {
        panel->setWindowTitle(panelTitle(view->path()));
        if (table().value(from) == panel)
            table().remove(from);
        if (!table().contains(view->path()))
            table().insert(view->path(), panel);
    });
    // The window follows the content as rows come and go and values grow, on the screen it is
    // on by then.
    QObject::connect(view, &InfoView::contentChanged, panel, [panel, area, view] {
        // After the new rows have been laid out.
        QTimer::singleShot(0, panel, [panel, area, view] {
            fitToContent(panel, area, view, panel->screen());
        });
    });

    QScreen *screen = targetScreen();
    fitToContent(panel, area, view, screen);
    if (screen) {
        const QRect centred = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, panel->size(),
                                                  screen->availableGeometry());
        const int offset = InfoPanels::cascadeOffset * index;
        panel->move(centred.topLeft() + QPoint(offset, offset));
        fitToContent(panel, area, view, screen);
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

#include "OperationsPanel.h"

#include "FileOperation.h"
#include "OperationsStore.h"
#include "OperationsView.h"

#include "platform/AlertPresenter.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>

OperationsPanelController::OperationsPanelController(QObject *parent)
    : QObject(parent)
    , m_store(new OperationsStore(this))
{
}

OperationsPanelController::~OperationsPanelController()
{
    // The view's last events must not reach a controller that is going.
    if (m_view)
        m_view->removeEventFilter(this);
    delete m_panel;
}

namespace
{
QPointer<OperationsPanelController> &sharedController()
{
    static QPointer<OperationsPanelController> controller;
    return controller;
}
} // namespace

OperationsPanelController *OperationsPanelController::shared()
{
    QPointer<OperationsPanelController> &controller = sharedController();
    if (!controller) {
        controller = new OperationsPanelController(QCoreApplication::instance());
        // The application's children go only once its widgets can no longer be taken down: the
        // panel must go before, while the application ends.
        qAddPostRoutine([] { delete sharedController().data(); });
    }
    return controller;
}

QWidget *OperationsPanelController::existingPanel() const
{
    return m_panel;
}

OperationsView *OperationsPanelController::view() const
{
    return m_view;
}

QWidget *OperationsPanelController::panel()
{
    if (m_panel)
        return m_panel;
    // A tool window of the application: not hidden when another application is active, closing
    // it only hides it. Not kept above every window: a question of the run must stay visible.
    auto *window = new QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("ファイル操作"));
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setFocusPolicy(Qt::NoFocus);
    // The panel is never the active window, and Qt shows tooltips only in the active one: the
    // cancel button's 「中止」 would never show.
    window->setAttribute(Qt::WA_AlwaysShowToolTips);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view takes the size its rows need; the panel follows it, within the screen, and
    // scrolls the rows it cannot hold.
    auto *area = new QScrollArea(window);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFocusPolicy(Qt::NoFocus);
    m_view = new OperationsView(m_store, area);
    area->setWidget(m_view);
    layout->addWidget(area);
    m_panel = window;
    m_view->installEventFilter(this);
    fitToRows();
    return window;
}

bool OperationsPanelController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::Resize)
        fitToRows();
    return QObject::eventFilter(watched, event);
}

void OperationsPanelController::fitToRows()
{
    QWidget *window = m_panel;
    if (!window || !m_view)
        return;
    auto *area = qobject_cast<QScrollArea *>(m_view->parentWidget()->parentWidget());
    const QScreen *screen = window->screen();
    const QSize rows = m_view->size();
    if (!screen || !area) {
        window->setFixedSize(rows);
        return;
    }
    const QRect free = screen->availableGeometry();
    // The frame of a panel not shown yet is unknown: room is left for a title bar.
    const int frame = window->isVisible()
        ? window->frameGeometry().height() - window->height()
        : window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int room = std::max(1, free.height() - frame);
    const int scrollBar = rows.height() > room ? area->verticalScrollBar()->sizeHint().width() : 0;
    window->setFixedSize(rows.width() + scrollBar, std::min(rows.height(), room));
    if (window->isVisible())
        keepOnScreen(window, free);
}

void OperationsPanelController::keepOnScreen(QWidget *window, const QRect &free)
{
    const QRect frame = window->frameGeometry();
    const QPoint inside(std::clamp(frame.left(), free.left(),
                                   std::max(free.left(), free.right() + 1 - frame.width())),
                        std::clamp(frame.top(), free.top(),
                                   std::max(free.top(), free.bottom() + 1 - frame.height())));
    if (inside != frame.topLeft())
        window->move(window->pos() + (inside - frame.topLeft()));
}

namespace
{
// The window the user works in: the active one, or the one under the active question.
QWidget *keyWindow(const QWidget *panel)
{
    QWidget *active = QApplication::activeWindow();
    if (!active || active == panel)
        return nullptr;
    if (active->isModal() && active->parentWidget())
        return active->parentWidget()->window();
    return active;
}
} // namespace

QPoint OperationsPanelController::placement(const QRect &keyFrame, const QSize &panelSize,
                                            const QRect &screenArea)
{
    constexpr int gap = 8;
    const auto clampedY = [&](int y) {
        return std::max(screenArea.top(),
                        std::min(y, screenArea.bottom() + 1 - panelSize.height()));
    };
    const int right = keyFrame.right() + 1 + gap;
    if (right + panelSize.width() <= screenArea.right() + 1)
        return {right, clampedY(keyFrame.top())};
    const int left = keyFrame.left() - gap - panelSize.width();
    if (left >= screenArea.left())
        return {left, clampedY(keyFrame.top())};
    // No room beside it: the corner of the window, where no question is shown.
    const QRect visible = keyFrame.intersected(screenArea);
    const QRect area = visible.isEmpty() ? screenArea : visible;
    const int x = std::max(screenArea.left(), area.right() + 1 - gap - panelSize.width());
    const int y = std::max(screenArea.top(), area.bottom() + 1 - gap - panelSize.height());
    return {x, y};
}

void OperationsPanelController::showPanel()
{
    QWidget *window = panel();
    const QWidget *key = keyWindow(window);
    // Placed once; later showings keep the place where the user left it.
    if (!m_placed) {
        m_placed = true;
        const QScreen *screen = key ? key->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            if (key) {
                // Before its first showing the panel has no frame yet: take the key window's.
                const QSize frame = window->size() + key->frameGeometry().size() - key->size();
                window->move(placement(key->frameGeometry(), frame, area));
            } else {
                QRect frame(QPoint(0, 0), window->frameGeometry().size());
                frame.moveCenter(area.center());
                window->move(frame.topLeft());
            }
        }
    }
    if (!window->isVisible() && key && key->windowHandle()) {
        // A tool window of the key window: window managers keep it above that window and below
        // the window's questions, and raise it along with them.
        window->winId();
        window->windowHandle()->setTransientParent(key->windowHandle());
    }
    window->show();
    window->raise();
    // Where the user left it may no longer hold it whole: it has grown since, or the screen
    // changed.
    if (window->screen())
        keepOnScreen(window, window->screen()->availableGeometry());
    // Shown while the user is being asked: the question goes back in front.
    AlertPresenter::raiseOpenQuestions();
}

void OperationsPanelController::start(FileOperation *operation)
{
    m_store->append(operation);
    const QPointer<FileOperation> watched(operation);
    QTimer::singleShot(m_showDelay, this, [this, watched] {
        // An operation that is gone has finished too.
        if (!watched || watched->isFinished())
            return;
        showPanel();
    });
}

void OperationsPanelController::cancelAll()
{
    const QList<FileOperation *> operations = m_store->operations();
    for (FileOperation *operation : operations)
        operation->progress().cancel();
}

void OperationsPanelController::finish(FileOperation *operation)
{
    operation->setFinished(true);
    m_store->removeAll(operation);
    if (m_store->operations().isEmpty())
        panel()->hide();
}

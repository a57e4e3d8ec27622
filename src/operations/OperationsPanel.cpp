#include "OperationsPanel.h"

#include "FileOperation.h"
#include "OperationsStore.h"
#include "OperationsView.h"

#include "platform/AlertPresenter.h"
#include "platform/TabGroupWindow.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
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
    if (m_quitNoticeShown)
        qApp->removeEventFilter(this);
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
    layout->setSpacing(0);
    // Above the rows, so that it stays in sight however far they scroll.
    auto *notice = new QWidget(window);
    auto *noticeLayout = new QVBoxLayout(notice);
    noticeLayout->setContentsMargins(0, 0, 0, 0);
    noticeLayout->setSpacing(0);
    auto *noticeRow = new QHBoxLayout;
    noticeRow->setContentsMargins(16, 12, 16, 12);
    auto *noticeText = new QLabel(quitNoticeText(), notice);
    noticeText->setWordWrap(true);
    QFont headline = noticeText->font();
    headline.setBold(true);
    noticeText->setFont(headline);
    noticeRow->addWidget(noticeText, 1);
    auto *keepRunning = new QPushButton(keepRunningTitle(), notice);
    keepRunning->setToolTip(keepRunningTitle() + QStringLiteral("（Esc）"));
    // The panel never takes the keyboard: Escape is the button's key.
    keepRunning->setFocusPolicy(Qt::NoFocus);
    connect(keepRunning, &QPushButton::clicked, this, &OperationsPanelController::quitWithdrawn);
    noticeRow->addWidget(keepRunning, 0, Qt::AlignVCenter);
    noticeLayout->addLayout(noticeRow);
    auto *divider = new QFrame(notice);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    noticeLayout->addWidget(divider);
    notice->setVisible(m_quitNoticeShown);
    layout->addWidget(notice);
    m_quitNotice = notice;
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
    if (isUnclaimedEscape(watched, event)) {
        Q_EMIT quitWithdrawn();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool OperationsPanelController::isUnclaimedEscape(QObject *watched, QEvent *event) const
{
    if (!m_quitNoticeShown || event->type() != QEvent::KeyPress || !m_panel
        || !m_panel->isVisible())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier))
        return false;
    // A key goes up from the focus widget to its window until a widget accepts it: the window
    // itself hears only an Escape that nothing inside it took (an edit it ends, a filter it
    // closes). Other windows (a question, the settings) answer Escape themselves.
    if (!watched->isWidgetType() || !static_cast<QWidget *>(watched)->isWindow())
        return false;
    return watched == m_panel || qobject_cast<TabGroupWindow *>(watched);
}

QString OperationsPanelController::quitNoticeText()
{
    return QStringLiteral("ファイル操作が終わると、Tovrel を終了します。");
}

QString OperationsPanelController::keepRunningTitle()
{
    return QStringLiteral("終了しない");
}

void OperationsPanelController::setQuitNotice(bool shown)
{
    if (shown == m_quitNoticeShown)
        return;
    m_quitNoticeShown = shown;
    // Escape reaches the windows' own widgets first: the application's keys are looked at only
    // while there is a quit to take back.
    if (shown)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    if (m_quitNotice) {
        m_quitNotice->setVisible(shown);
        fitToRows();
    }
}

void OperationsPanelController::fitToRows()
{
    QWidget *window = m_panel;
    if (!window || !m_view)
        return;
    auto *area = qobject_cast<QScrollArea *>(m_view->parentWidget()->parentWidget());
    const QScreen *screen = window->screen();
    const QSize rows = m_view->size();
    int notice = 0;
    if (m_quitNotice && !m_quitNotice->isHidden()) {
        notice = m_quitNotice->hasHeightForWidth() ? m_quitNotice->heightForWidth(rows.width())
                                                   : m_quitNotice->sizeHint().height();
    }
    if (!screen || !area) {
        window->setFixedSize(rows.width(), rows.height() + notice);
        return;
    }
    const QRect free = screen->availableGeometry();
    // The frame of a panel not shown yet is unknown: room is left for a title bar.
    const int frame = window->isVisible()
        ? window->frameGeometry().height() - window->height()
        : window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int room = std::max(1, free.height() - frame - notice);
    const int scrollBar = rows.height() > room ? area->verticalScrollBar()->sizeHint().width() : 0;
    window->setFixedSize(rows.width() + scrollBar, std::min(rows.height(), room) + notice);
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

void OperationsPanelController::showPanel(QWidget *over)
{
    QWidget *window = panel();
    const QWidget *key = over ? over->window() : keyWindow(window);
    // The window manager keeps a tool window above the window it belongs to, and reads which one
    // only as the panel is mapped: one whose window has gone is mapped again, for the one now.
    if (window->isVisible() && key && key->windowHandle() && window->windowHandle()
        && !window->windowHandle()->transientParent())
        window->hide();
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

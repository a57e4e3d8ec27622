#include "OperationsPanel.h"

#include "FileOperation.h"
#include "OperationsStore.h"
#include "OperationsView.h"

#include "platform/AlertPresenter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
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
    delete m_panel;
}

OperationsPanelController *OperationsPanelController::shared()
{
    static QPointer<OperationsPanelController> controller;
    if (!controller)
        controller = new OperationsPanelController(QCoreApplication::instance());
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
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_view = new OperationsView(m_store, window);
    layout->addWidget(m_view);
    window->adjustSize();
    m_panel = window;
    return window;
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

#include "OperationsPanel.h"

#include "FileOperation.h"
#include "OperationsStore.h"
#include "OperationsView.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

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
    // A floating utility window: above the browser windows, not hidden when another application
    // is active, and closing it only hides it.
    auto *window = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint
                                            | Qt::WindowCloseButtonHint);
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
    // Centred once; later showings keep the place where the user left it.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    m_panel = window;
    return window;
}

void OperationsPanelController::start(FileOperation *operation)
{
    m_store->append(operation);
    const QPointer<FileOperation> watched(operation);
    QTimer::singleShot(m_showDelay, this, [this, watched] {
        // An operation that is gone has finished too.
        if (!watched || watched->isFinished())
            return;
        QWidget *window = panel();
        window->show();
        window->raise();
    });
}

void OperationsPanelController::finish(FileOperation *operation)
{
    operation->setFinished(true);
    m_store->removeAll(operation);
    if (m_store->operations().isEmpty())
        panel()->hide();
}

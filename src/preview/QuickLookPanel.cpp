#include "QuickLookPanel.h"

#include "FilePreviewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace
{
QPointer<QuickLookPanel> &sharedPanel()
{
    static QPointer<QuickLookPanel> panel;
    return panel;
}
} // namespace

QuickLookPanel *QuickLookPanel::shared()
{
    QPointer<QuickLookPanel> &panel = sharedPanel();
    if (!panel) {
        panel = new QuickLookPanel;
        // Goes with the application, like the other process-wide windows.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, panel, &QObject::deleteLater);
    }
    return panel;
}

bool QuickLookPanel::sharedExists()
{
    return !sharedPanel().isNull();
}

QuickLookPanel::QuickLookPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool)
    , m_preview(std::make_unique<FilePreviewController>(this))
    , m_count(new QLabel(this))
{
    setWindowTitle(QStringLiteral("クイックルック"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_preview->view(), 1);
    m_count->setAlignment(Qt::AlignCenter);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    m_count->hide();
    layout->addWidget(m_count);
    m_preview->view()->show();
    // The header's close button closes the panel; a link to another previewable file shows it.
    QPointer<QuickLookPanel> self(this);
    m_preview->onClose = [self] {
        if (self)
            self->orderOut();
    };
    m_preview->onOpenPreviewable = [self](const QUrl &file) {
        if (self)
            self->m_preview->show(file);
    };
    resize(720, 560);
    // Key presses meant for a viewer inside the panel (a player's slider, the PDF view) are the
    // data source's too: the application filter sees them before the focused child does.
    qApp->installEventFilter(this);
}

QuickLookPanel::~QuickLookPanel()
{
    m_preview->stop();
}

void QuickLookPanel::setDataSource(DataSource source)
{
    m_source = std::move(source);
}

void QuickLookPanel::clearDataSource()
{
    m_source = DataSource();
}

void QuickLookPanel::reloadData()
{
    m_items = m_source.owner && m_source.items ? m_source.items() : QList<QUrl>();
    if (m_items.isEmpty()) {
        m_preview->stop();
        m_count->hide();
        return;
    }
    m_preview->showItem(m_items.first());
    m_count->setText(QStringLiteral("1 / %1").arg(m_items.size()));
    m_count->setVisible(m_items.size() > 1);
}

void QuickLookPanel::makeKeyAndOrderFront()
{
    if (!isVisible()) {
        // Centred on the screen of the active window the first time.
        if (QWidget *active = QApplication::activeWindow(); active && active != this && pos().isNull()) {
            const QRect area = active->screen()->availableGeometry();
            move(area.center() - rect().center());
        }
        show();
    }
    raise();
    activateWindow();
}

void QuickLookPanel::orderOut()
{
    hide();
}

bool QuickLookPanel::forwardKey(QKeyEvent *event)
{
    // Every key press is the data source's: arrows move its selection, Space closes the panel.
    if (m_source.owner && m_source.handleKey && m_source.handleKey(event)) {
        event->accept();
        return true;
    }
    return false;
}

bool QuickLookPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched != this && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this && isVisible()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (forwardKey(key))
            return true;
        if (key->key() == Qt::Key_Escape) {
            orderOut();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QuickLookPanel::keyPressEvent(QKeyEvent *event)
{
    if (forwardKey(event))
        return;
    if (event->key() == Qt::Key_Escape) {
        orderOut();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuickLookPanel::hideEvent(QHideEvent *event)
{
    // A closed panel watches and plays nothing.
    m_preview->stop();
    QWidget::hideEvent(event);
}

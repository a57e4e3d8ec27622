#include "QuickLookPanel.h"

#include "FilePreviewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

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
    // The opening's zoom waits for the items: the data source is often set after the panel is
    // ordered front, within the same command.
    if (std::exchange(m_zoomOnLoad, false) && m_source.sourceFrame)
        zoomFrom(m_source.sourceFrame(m_items.first()));
}

void QuickLookPanel::makeKeyAndOrderFront()
{
    if (!isVisible()) {
        // Centred on the screen of the active window the first time.
        if (QWidget *active = QApplication::activeWindow(); active && active != this && pos().isNull()) {
            const QRect area = active->screen()->availableGeometry();
            move(area.center() - rect().center());
        }
        m_zoomedFrom = QRect();
        m_zoomOnLoad = true;
        show();
    }
    raise();
    activateWindow();
}

void QuickLookPanel::zoomFrom(const QRect &frame)
{
    if (frame.isEmpty() || !isVisible())
        return;
    m_zoomedFrom = frame;
    m_zoomTarget = geometry();
    // The panel's layout would hold it at its minimum size: the zoom starts at the icon's.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(0, 0);
    setWindowOpacity(0.3);
    setGeometry(frame);
    m_zoom = new QVariantAnimation(this);
    m_zoom->setStartValue(0.0);
    m_zoom->setEndValue(1.0);
    m_zoom->setDuration(180);
    m_zoom->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_zoom, &QVariantAnimation::valueChanged, this, [this, frame](const QVariant &value) {
        const qreal t = value.toReal();
        const auto mix = [t](int from, int to) { return int(from + (to - from) * t); };
        setGeometry(mix(frame.left(), m_zoomTarget.left()), mix(frame.top(), m_zoomTarget.top()),
                    mix(frame.width(), m_zoomTarget.width()),
                    mix(frame.height(), m_zoomTarget.height()));
        setWindowOpacity(0.3 + 0.7 * t);
    });
    connect(m_zoom, &QVariantAnimation::finished, this, &QuickLookPanel::finishZoom);
    m_zoom->start(QAbstractAnimation::DeleteWhenStopped);
}

void QuickLookPanel::finishZoom()
{
    if (m_zoomTarget.isNull())
        return;
    if (m_zoom) {
        m_zoom->disconnect(this);
        m_zoom->stop();
    }
    // The panel keeps its own size and place for the next opening, however the zoom ended.
    setGeometry(std::exchange(m_zoomTarget, QRect()));
    setWindowOpacity(1.0);
    layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
}

void QuickLookPanel::orderOut()
{
    finishZoom();
    m_zoomOnLoad = false;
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
    finishZoom();
    m_preview->stop();
    QWidget::hideEvent(event);
}

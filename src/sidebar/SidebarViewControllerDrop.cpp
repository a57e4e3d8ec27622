// Drags of sidebar rows and drops onto the outline. The outline's own drag and drop machinery is
// not used: it works with model indexes, which die with every rebuild, and would take a row away
// after a move. Rows are dragged from here, and drops are proposed, decided (SidebarDrop) and
// shown with a gap indicator of our own.

#include "SidebarViewController.h"

#include "sidebar/SidebarDrop.h"
#include "sidebar/SidebarModel.h"
#include "sidebar/SidebarNode.h"
#include "sidebar/SidebarTree.h"

#include "model/AppDefaults.h"
#include "model/Theme.h"
#include "platform/DefaultsStore.h"
#include "platform/FileSystem.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTreeView>

#include <algorithm>

namespace
{

const QString uriList = QStringLiteral("text/uri-list");

// Where a drop will land: a line in a gap between rows, or a frame around the row dropped onto.
class DropIndicator : public QWidget
{
public:
    explicit DropIndicator(QWidget *viewport)
        : QWidget(viewport)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    void showGap(const QPoint &from, int width)
    {
        m_isFrame = false;
        setGeometry(from.x(), from.y() - 3, std::max(width, 8), 6);
        show();
        raise();
        update();
    }

    void showFrame(const QRect &row)
    {
        m_isFrame = true;
        setGeometry(row);
        show();
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = Theme::shared()->accentColor();
        if (m_isFrame) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()).adjusted(4.5, 1.5, -4.5, -1.5), 5, 5);
            painter.setPen(QPen(accent, 2));
            painter.drawPath(shape);
            return;
        }
        painter.setPen(QPen(accent, 2));
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawEllipse(QRectF(1, 1, 4, 4));
        painter.drawLine(QPointF(5, 3), QPointF(width() - 1, 3));
    }

private:
    bool m_isFrame = false;
};

QList<QUrl> droppedFiles(const QMimeData *mime)
{
    QList<QUrl> files;
    if (!mime || !mime->hasFormat(uriList))
        return files;
    // Read as bytes: a name that is not UTF-8 must reach the store as the very item dropped.
    for (QByteArray line : mime->data(uriList).split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QString path = FileSystem::pathFromEncodedFileUrl(line);
        if (!path.isEmpty())
            files.append(QUrl::fromLocalFile(path));
    }
    return files;
}

std::optional<SidebarDrop::Drag> droppedDrag(const QMimeData *mime)
{
    if (!mime || !mime->hasFormat(SidebarDrop::mimeType))
        return std::nullopt;
    return SidebarDrop::Drag::fromString(QString::fromUtf8(mime->data(SidebarDrop::mimeType)));
}

Qt::DropAction shownAction(SidebarDrop::Operation operation, Qt::DropActions possible)
{
    Qt::DropAction wanted = Qt::IgnoreAction;
    switch (operation) {
    case SidebarDrop::Operation::none:
        return Qt::IgnoreAction;
    case SidebarDrop::Operation::move:
        wanted = Qt::MoveAction;
        break;
    case SidebarDrop::Operation::copy:
        wanted = Qt::CopyAction;
        break;
    case SidebarDrop::Operation::link:
        wanted = Qt::LinkAction;
        break;
    }
    if (possible.testFlag(wanted))
        return wanted;
    // Never a move the source did not offer: a source that hears "move" may delete its files.
    if (possible.testFlag(Qt::LinkAction))
        return Qt::LinkAction;
    return possible.testFlag(Qt::CopyAction) ? Qt::CopyAction : Qt::IgnoreAction;
}

} // namespace

QWidget *SidebarViewController::makeDropIndicator(QWidget *viewport)
{
    return new DropIndicator(viewport);
}

SidebarDrop::Outline SidebarViewController::dropOutline() const
{
    return {m_model->roots(), [this](SidebarNode *node) { return m_model->parentOf(node); },
            [this](const SidebarNode *node) { return m_tree->subsectionID(node); }};
}

SidebarDrop::Position SidebarViewController::proposedDrop(const QPoint &point) const
{
    const QModelIndex index = m_outline->indexAt(point);
    SidebarNode *node = m_model->node(index);
    if (!node)
        return {nullptr, int(m_model->roots().size())};
    const QRect rect = m_outline->visualRect(index);
    if (SidebarDrop::acceptsDropOn(node, dropOutline())
        && SidebarDrop::isOverMiddle(point.y(), rect.top(), rect.height()))
        return {node, -1};
    SidebarNode *parent = m_model->parentOf(node);
    const int row = index.row();
    if (point.y() < rect.center().y())
        return {parent, row};
    if (m_outline->isExpanded(index) && !node->children().isEmpty())
        return {node, 0};
    return {parent, row + 1};
}

void SidebarViewController::showDropIndicator(const SidebarDrop::Position &position)
{
    auto *indicator = static_cast<DropIndicator *>(m_dropIndicator);
    const int right = m_outline->viewport()->width() - 6;
    if (position.index == -1) {
        const QModelIndex row = m_model->indexOf(position.target);
        const QRect rect = m_outline->visualRect(row);
        if (rect.isEmpty()) {
            indicator->hide();
            return;
        }
        indicator->showFrame(QRect(0, rect.top(), m_outline->viewport()->width(), rect.height()));
        return;
    }
    const QList<SidebarNode *> &siblings
        = position.target ? position.target->children() : m_model->roots();
    int y = 0;
    int x = 6;
    const QModelIndex parentRow = m_model->indexOf(position.target);
    if (position.index < siblings.size()) {
        const QRect rect = m_outline->visualRect(m_model->indexOf(siblings.at(position.index)));
        y = rect.top();
        x = std::max(rect.left(), 6);
    } else if (!siblings.isEmpty()) {
        // After the last sibling and everything shown below it.
        QModelIndex last = m_model->indexOf(siblings.last());
        const QRect first = m_outline->visualRect(last);
        x = std::max(first.left(), 6);
        while (m_outline->isExpanded(last) && m_model->rowCount(last) > 0)
            last = m_model->index(m_model->rowCount(last) - 1, 0, last);
        y = m_outline->visualRect(last).bottom() + 1;
    } else {
        const QRect rect = m_outline->visualRect(parentRow);
        y = rect.bottom() + 1;
        x = rect.left() + m_outline->indentation();
    }
    indicator->showGap(QPoint(x, y), right - x);
}

bool SidebarViewController::handleDragEvent(QEvent *event)
{
    auto *indicator = static_cast<DropIndicator *>(m_dropIndicator);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        const SidebarDrop::Decision decision = decideDrop(drag);
        const Qt::DropAction action = shownAction(decision.operation, drag->possibleActions());
        if (action == Qt::IgnoreAction) {
            indicator->hide();
            // Entering is taken for what the sidebar can read, so that the moves over other
            // rows, which may take the drop, keep coming; this position takes nothing.
            const QMimeData *mime = drag->mimeData();
            if (event->type() == QEvent::DragEnter && mime
                && (mime->hasFormat(SidebarDrop::mimeType) || mime->hasFormat(uriList)))
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        showDropIndicator(decision.position);
        drag->setDropAction(action);
        drag->accept();
        return true;
    }
    case QEvent::DragLeave:
        indicator->hide();
        return true;
    case QEvent::Drop: {
        indicator->hide();
        auto *drop = static_cast<QDropEvent *>(event);
        const SidebarDrop::Decision decision = decideDrop(drop);
        const Qt::DropAction action = shownAction(decision.operation, drop->possibleActions());
        if (action == Qt::IgnoreAction) {
            drop->ignore();
            return true;
        }
        // Copies first: the drop below may rebuild the outline, and nothing here reads an index
        // or the event's rows after it.
        const std::optional<SidebarDrop::Drag> dragged = droppedDrag(drop->mimeData());
        const QList<QUrl> files = droppedFiles(drop->mimeData());
        const bool copy = drop->modifiers().testFlag(Qt::ControlModifier);
        const bool done = SidebarDrop::accept(
            dragged, files, decision.position, copy, dropOutline(), *m_store, *m_tags,
            [this](const QString &rowID) { openTagRow(rowID); });
        if (done) {
            drop->setDropAction(action);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}

SidebarDrop::Decision SidebarViewController::decideDrop(const QDropEvent *event) const
{
    const std::optional<SidebarDrop::Drag> dragged = droppedDrag(event->mimeData());
    const QList<QUrl> files = dragged ? QList<QUrl>() : droppedFiles(event->mimeData());
    // Ctrl asks for a copy here, as it does in the panes.
    const bool copy = event->modifiers().testFlag(Qt::ControlModifier);
    return SidebarDrop::validate(dragged, files, proposedDrop(event->position().toPoint()), copy,
                                 dropOutline(), *m_store, *m_tags);
}

void SidebarViewController::openTagRow(const QString &rowID)
{
    m_collapsedIDs.remove(rowID);
    QStringList sorted(m_collapsedIDs.begin(), m_collapsedIDs.end());
    std::sort(sorted.begin(), sorted.end());
    AppDefaults::store()->setValue(collapsedKey, sorted);
}

QMimeData *SidebarViewController::mimeDataFor(const SidebarNode *node)
{
    if (!node)
        return nullptr;
    std::optional<QString> filePath;
    if (const auto *placed = node->as<SidebarNode::Placed>(); placed && placed->item.isFileItem())
        filePath = placed->item.url.toLocalFile();
    else if (const auto *tagged = node->as<SidebarNode::TaggedFile>())
        filePath = tagged->url.toLocalFile();
    const std::optional<SidebarDrop::Drag> drag = SidebarDrop::dragOf(node);
    if (!drag && !filePath)
        return nullptr;
    auto *mime = new QMimeData;
    if (drag)
        mime->setData(SidebarDrop::mimeType, drag->string().toUtf8());
    if (filePath)
        mime->setData(uriList, FileSystem::encodedFileUrl(*filePath) + "\r\n");
    return mime;
}

void SidebarViewController::startDrag(const SidebarNode *node)
{
    QMimeData *mime = mimeDataFor(node);
    if (!mime)
        return;
    auto *drag = new QDrag(m_outline->viewport());
    drag->setMimeData(mime);
    // Copy and link only: a file manager that heard "move" would take the file itself away.
    // Inside the sidebar the drop decides by itself between moving and copying.
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

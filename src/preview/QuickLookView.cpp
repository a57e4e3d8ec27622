/*
 * Shows an item's icon, name and kind at once, judged from its name alone, then corrects them and
 * adds the size when a status read on a worker pool comes back. Each call of setItem takes a new
 * generation number, and a reading that returns under an older number changes nothing. The text
 * getters read the labels themselves, so until sizeShown they give the provisional kind and an
 * empty size.
 */
#include "QuickLookView.h"

#include "model/DefaultFileApps.h"
#include "model/FileNode.h"
#include "platform/DisplayFormat.h"
#include "platform/FileKinds.h"
#include "platform/FileSystem.h"
#include "platform/ThreadPools.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// Plain values carried from the worker to the view. The defaults stand for a failed status read.
struct ItemFacts
{
    bool exists = false;
    bool isFolder = false;
    qint64 size = 0;
};
} // namespace

QuickLookView::QuickLookView(QWidget *parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_name(new QLabel(this))
    , m_kind(new QLabel(this))
    , m_size(new QLabel(this))
    , m_note(new QLabel(this))
    , m_open(new QPushButton(QStringLiteral("既定のアプリで開く"), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    for (QLabel *label : {m_icon, m_name, m_kind, m_size, m_note}) {
        // Shown as written: a name that holds markup is still a name.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
    QFont nameFont = m_name->font();
    nameFont.setBold(true);
    m_name->setFont(nameFont);
    m_kind->setForegroundRole(QPalette::PlaceholderText);
    m_size->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_open, 0, Qt::AlignCenter);
    layout->addStretch(1);
    // The item is read at the click, so this one connection serves every later item.
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (!m_item.isEmpty())
            DefaultFileApps::openOutside(m_item);
    });
    setItem(QUrl());
}

QIcon QuickLookView::documentIcon(const QString &name)
{
    // The icon the file's row shows, so that a desktop without an icon theme still shows one.
    FileEntry entry;
    // Only the name is filled in, so a folder gets its own icon later, once its status is known.
    entry.name = name;
    return FileNode::iconFor(entry);
}

void QuickLookView::setItem(const QUrl &item, const QString &note)
{
    m_item = item;
    // Counted before the return for an empty item, so clearing the view also outdates a running
    // reading. If one item took 5 and the next 6, the first one's answer finds 6 and is dropped.
    const quint64 generation = ++m_generation;
    m_size->clear();
    m_note->setText(item.isEmpty() ? QString() : note);
    m_note->setVisible(!m_note->text().isEmpty());
    m_open->setVisible(!item.isEmpty());
    if (item.isEmpty()) {
        m_icon->clear();
        m_name->clear();
        m_kind->clear();
        return;
    }
    const QString name = FileSystem::lastComponent(item);
    m_name->setText(FileSystem::displayName(name));
    m_icon->setPixmap(documentIcon(name).pixmap(96, 96));
    m_kind->setText(FileKinds::kindForFileName(name));
    // The worker gets a copy of the path and touches no widget.
    const QString path = item.path();
    QFuture<ItemFacts> reading = ThreadPools::run(ThreadPools::userInitiated(), [path] {
        ItemFacts facts;
        if (const auto status = FileSystem::status(path)) {
            facts.exists = true;
            // An entry whose target is a directory counts as a folder too.
            facts.isFolder = status->isDirectory || status->targetIsDirectory;
            facts.size = status->size;
        }
        return facts;
    });
    QPointer<QuickLookView> self(this);
    ThreadPools::whenDone(reading, this, [self, generation](const ItemFacts &facts) {
        if (!self || self->m_generation != generation)
            return;
        if (facts.isFolder) {
            self->m_kind->setText(FileKinds::kindForFolder());
            self->m_icon->setPixmap(QIcon::fromTheme(QStringLiteral("folder")).pixmap(96, 96));
        }
        // An empty file still shows its zero size; a folder or an unreadable item shows none.
        self->m_size->setText(facts.exists && !facts.isFolder ? DisplayFormat::byteCount(facts.size)
                                                               : QString());
        // Emitted even when the size stays empty, but not for an outdated reading.
        Q_EMIT self->sizeShown();
    });
}

QString QuickLookView::nameText() const
{
    return m_name->text();
}

QString QuickLookView::kindText() const
{
    return m_kind->text();
}

QString QuickLookView::sizeText() const
{
    return m_size->text();
}

QString QuickLookView::noteText() const
{
    return m_note->text();
}

/*
 * Lays out the field for a new tag, the scrolling list of rows and a footer, and keeps the list in
 * step with the store. Adding a tag just calls the store; the rows are made, updated and dropped
 * in refresh(), which runs once at construction and then on the store's signals. There it matches
 * rows to tags by id and rearranges the layout when the sequence of rows differs. Rows report the
 * outcome of a rename to setMessage(), which switches the footer between its standing explanation
 * and a refusal.
 */
#include "TagManagerView.h"

#include "tags/TagManagerRow.h"
#include "tags/TagStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace
{
const QColor orange(0xFF, 0x95, 0x00);
} // namespace

TagManagerView::TagManagerView(TagStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto *addRow = new QHBoxLayout;
    m_newName = new QLineEdit(this);
    m_newName->setObjectName(QStringLiteral("newNameField"));
    m_newName->setPlaceholderText(QStringLiteral("新しいタグ（/ で階層。例: 仕事/案件A）"));
    m_newName->setAccessibleName(QStringLiteral("新しいタグの名前"));
    connect(m_newName, &QLineEdit::returnPressed, this, &TagManagerView::add);
    addRow->addWidget(m_newName, 1);
    m_addButton = new QPushButton(QStringLiteral("追加"), this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    // In a dialog, Return would also click an auto-default button; the field's own returnPressed
    // already calls add().
    m_addButton->setAutoDefault(false);
    connect(m_addButton, &QPushButton::clicked, this, &TagManagerView::add);
    connect(m_newName, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Tests the normalized text: " / " has no level left after trimming and keeps the button
        // disabled.
        m_addButton->setEnabled(!TagStore::normalize(text).isEmpty());
    });
    // The field starts empty without emitting textChanged, so the first state is set by hand.
    m_addButton->setEnabled(false);
    addRow->addWidget(m_addButton);
    layout->addLayout(addRow);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("tagList"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setBackgroundRole(QPalette::Base);
    auto *list = new QWidget;
    list->setBackgroundRole(QPalette::Base);
    list->setAutoFillBackground(true);
    m_listLayout = new QVBoxLayout(list);
    m_listLayout->setContentsMargins(8, 4, 8, 4);
    m_listLayout->setSpacing(0);
    // The stretch stays last and pushes the rows to the top; refresh() inserts them before it.
    m_listLayout->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    m_footer = new QLabel(this);
    m_footer->setObjectName(QStringLiteral("footer"));
    m_footer->setWordWrap(true);
    // A refusal quotes what the user typed, so markup in a name must appear as plain characters.
    m_footer->setTextFormat(Qt::PlainText);
    QFont caption = font();
    caption.setPointSizeF(font().pointSizeF() * 10.0 / 13.0);
    m_footer->setFont(caption);
    layout->addWidget(m_footer);
    setMessage(QString());

    if (m_store) {
        connect(m_store, &TagStore::tagsChanged, this, &TagManagerView::refresh);
        connect(m_store, &TagStore::itemsChanged, this, &TagManagerView::refresh);
        connect(m_store, &TagStore::presenceChanged, this, &TagManagerView::refresh);
    }
    refresh();
}

void TagManagerView::add()
{
    const QString typed = m_newName->text();
    // Return gets here even while the button is disabled, so the empty case is tested again.
    if (TagStore::normalize(typed).isEmpty() || !m_store)
        return;
    // The store normalizes; an existing name (ignoring case) creates nothing.
    m_store->createTag(typed);
    m_newName->clear();
}

void TagManagerView::setMessage(const QString &message)
{
    m_message = message;
    QPalette palette = m_footer->palette();
    if (message.isEmpty()) {
        m_footer->setText(QStringLiteral(
            "名前を変えると、下の階層のタグの名前もいっしょに変わります。タグを削除すると、下の階層のタグも削除し、付けていた項目からも外します。"));
        // Taken from the view's palette, since the footer's own may still hold the orange of an
        // earlier refusal. The local variable hides the method's name, hence the explicit this.
        QColor secondary = this->palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.55);
        palette.setColor(QPalette::WindowText, secondary);
    } else {
        m_footer->setText(message);
        palette.setColor(QPalette::WindowText, orange);
    }
    m_footer->setPalette(palette);
}

void TagManagerView::refresh()
{
    if (!m_store)
        return;
    const QList<Tag> tags = m_store->sortedTags();
    // What each tag's view lists: the items there on disk.
    const QHash<QUuid, int> counts = m_store->presentItemCounts();
    QHash<QUuid, TagManagerRow *> kept;
    QList<TagManagerRow *> ordered;
    ordered.reserve(tags.size());
    QWidget *list = m_listLayout->parentWidget();
    for (const Tag &tag : tags) {
        // take() removes each row that is still wanted, so what remains in m_rowsByID after the
        // loop belongs to tags that are gone.
        TagManagerRow *row = m_rowsByID.take(tag.id);
        if (row) {
            row->setTag(tag);
        } else {
            row = new TagManagerRow(tag, m_store, list);
            connect(row, &TagManagerRow::messageChanged, this, &TagManagerView::setMessage);
        }
        // A tag missing from the hash counts as 0.
        row->setCount(counts.value(tag.id));
        kept.insert(tag.id, row);
        ordered.append(row);
    }
    // A removed row may be the one whose delete button is still on the stack.
    for (TagManagerRow *gone : std::as_const(m_rowsByID)) {
        m_listLayout->removeWidget(gone);
        // The row remains a child of the list until the event loop deletes it, so it is hidden at
        // once.
        gone->hide();
        gone->deleteLater();
    }
    m_rowsByID = kept;

    // Compares pointers in order: a new colour or count leaves the layout untouched, while going
    // from A, B, C to A, C, B lays the rows out again.
    if (ordered != m_rows) {
        // All rows leave the layout first, so that index i below is the final position. For a new
        // row, not yet in the layout, this does nothing.
        for (TagManagerRow *row : std::as_const(ordered))
            m_listLayout->removeWidget(row);
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            m_listLayout->insertWidget(int(i), ordered.at(i));
            // A child created after its parent is on screen stays hidden until shown.
            ordered.at(i)->show();
        }
        m_rows = ordered;
    }
}

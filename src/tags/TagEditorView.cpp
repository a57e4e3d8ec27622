/*
 * Shows a text field over a list of tag rows, and turns typing, clicks and Return into calls on
 * the tag store. The list is not edited directly: a click or Return goes to the store, its signals
 * lead to refresh(), and that rebuilds the list from the store and the field's text. The same text
 * serves as the filter and, normalized, as the name of a tag to create. The store is held by a
 * guarded pointer and may be gone, so the methods test it before use.
 */
#include "TagEditorView.h"

#include "model/FuzzyMatcher.h"
#include "model/Romaji.h"
#include "platform/Beep.h"
#include "platform/FileSystem.h"
#include "platform/KeyboardFocus.h"
#include "platform/ShownText.h"
#include "platform/Text.h"
#include "tags/TagStore.h"
#include "tags/TagSymbols.h"
#include "tags/TagToggleRow.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// Pixels. The header may use 320 - 2 * 14 = 292 of them, which is the width its text is elided to.
constexpr int viewWidth = 320;
constexpr int inset = 14;
constexpr int partSpacing = 8;
constexpr int listHeight = 220;
constexpr int popupGap = 2;

std::function<void()> &tagManagerOpener()
{
    // One opener for the whole program, made on the first call, so it can be installed before any
    // editor exists.
    static std::function<void()> opener;
    return opener;
}

// "「name」を作って付ける" with a plus circle, as a plain button as wide as the list.
class TagCreateRow : public QAbstractButton
{
public:
    explicit TagCreateRow(QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("createRow"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override
    {
        const int symbol = fontMetrics().height();
        // The symbol's column plus a gap of 6, then the text. paintEvent() must start the text at
        // the same place: with a font height of 16 this gives 16 + 6 = 22, and there 14 + 2 + 6 =
        // 22.
        return QSize(symbol + 6 + fontMetrics().size(Qt::TextShowMnemonic, text()).width(),
                     fontMetrics().height() + 2 * 4);
    }
    // No least width, so a long name cannot make the list wider than its scroll area; paintEvent()
    // elides it instead.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (isDown())
            painter.fillRect(rect(), palette().color(QPalette::Midlight));
        const QRect area = rect().adjusted(0, 4, 0, -4);
        const int symbol = fontMetrics().height() - 2;
        const QColor color = palette().color(QPalette::WindowText);
        TagSymbols::paintPlusCircle(
            painter, QRectF(1, area.center().y() - symbol / 2.0 + 0.5, symbol, symbol), color);
        const int x = symbol + 2 + 6;
        painter.setPen(color);
        painter.drawText(QRect(x, area.top(), area.width() - x, area.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width() - x,
                                                  Qt::TextShowMnemonic));
    }
};

// The last component of an item's path as a file manager names it: "/" for the root.
QString lastPathComponent(const QUrl &url)
{
    const QString path = Text::standardizedPath(url.toLocalFile());
    // The root has no text past its last "/", so it would come out empty below.
    if (path == QLatin1String("/"))
        return path;
    return FileSystem::displayName(path.section(QLatin1Char('/'), -1));
}

} // namespace

TagEditorView::TagEditorView(const QList<QUrl> &urls, TagStore *store, QWidget *parent)
    : QWidget(parent)
    , m_urls(urls)
    , m_store(store)
{
    setFixedWidth(viewWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(partSpacing);

    m_header = new QLabel(this);
    m_header->setTextFormat(Qt::PlainText); // it names the item
    QFont headline = font();
    headline.setBold(true);
    m_header->setFont(headline);
    // The metrics are those of the bold font set just before; measured in the normal font, a name
    // could come out too wide. The tooltip keeps the full text.
    m_header->setText(m_header->fontMetrics().elidedText(headerText(), Qt::ElideMiddle,
                                                         viewWidth - 2 * inset));
    ShownText::setToolTip(m_header, headerText());
    layout->addWidget(m_header);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("タグを探す・作る（例: 仕事/案件A）"));
    m_field->setAccessibleName(QStringLiteral("タグを探す・作る"));
    m_field->setClearButtonEnabled(false);
    // Also runs for setQuery(), so clearing the text after a submit brings the full list back.
    connect(m_field, &QLineEdit::textChanged, this, &TagEditorView::refresh);
    connect(m_field, &QLineEdit::returnPressed, this, &TagEditorView::submit);
    layout->addWidget(m_field);

    auto *scroll = new QScrollArea(this);
    scroll->setFixedHeight(listHeight);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(1);
    m_createRow = new TagCreateRow(list);
    connect(m_createRow, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<QString> name = newTagName())
            create(*name);
    });
    m_listLayout->addWidget(m_createRow);
    // The stretch stays last and takes the spare height; rows go in between it and the create row
    // at index 0.
    m_listLayout->addStretch(1);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto *footer = new QHBoxLayout;
    auto *manage = new QPushButton(QStringLiteral("タグを管理…"), this);
    manage->setObjectName(QStringLiteral("manageButton"));
    manage->setFlat(true);
    manage->setCursor(Qt::PointingHandCursor);
    manage->setAutoDefault(false);
    manage->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; padding: 0; color: palette(link); text-align: left; }"));
    connect(manage, &QPushButton::clicked, this, [this] {
        if (m_onManage)
            m_onManage();
    });
    footer->addWidget(manage);
    footer->addStretch(1);
    auto *closeButton = new QPushButton(QStringLiteral("閉じる"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAutoDefault(false);
    closeButton->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(closeButton, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    footer->addWidget(closeButton);
    layout->addLayout(footer);

    m_onClose = [this] { close(); };
    m_onManage = [this] {
        close();
        // openTagManager() is static and uses nothing of this editor, which popUp() sets to delete
        // itself on close.
        openTagManager();
    };

    if (m_store) {
        connect(m_store, &TagStore::tagsChanged, this, &TagEditorView::refresh);
        connect(m_store, &TagStore::itemsChanged, this, &TagEditorView::refresh);
        connect(m_store, &TagStore::presenceChanged, this, &TagEditorView::refresh);
    }
    refresh();
}

TagEditorView::~TagEditorView() = default;

void TagEditorView::setOnClose(std::function<void()> action)
{
    m_onClose = std::move(action);
}

void TagEditorView::setOnManage(std::function<void()> action)
{
    m_onManage = std::move(action);
}

void TagEditorView::setTagManagerOpener(std::function<void()> opener)
{
    tagManagerOpener() = std::move(opener);
}

bool TagEditorView::openTagManager()
{
    // An empty function counts as none installed, so passing one to setTagManagerOpener() takes
    // the opener away again.
    if (!tagManagerOpener()) {
        Beep::play();
        return false;
    }
    tagManagerOpener()();
    return true;
}

TagEditorView::Anchor TagEditorView::anchor(const QAbstractItemView *outline)
{
    const QWidget *viewport = outline->viewport();
    std::optional<QRect> first;
    if (const QItemSelectionModel *selection = outline->selectionModel()) {
        // The selection comes in no useful order and may hold several cells of one row, so the
        // smallest top wins. A cell without a valid rectangle, such as one inside a collapsed
        // branch, is passed over.
        const QModelIndexList selected = selection->selectedIndexes();
        for (const QModelIndex &index : selected) {
            const QRect cell = outline->visualRect(index);
            if (cell.isValid() && (!first || cell.top() < first->top()))
                first = cell;
        }
    }
    if (first) // the whole row, as wide as the outline
        return Anchor{QRect(0, first->top(), viewport->width(), first->height()),
                      Qt::BottomEdge};
    return Anchor{QRect(viewport->rect().center().x() - 1, viewport->rect().top() + 4, 2, 2),
                  Qt::TopEdge};
}

TagEditorView *TagEditorView::popUp(const QList<QUrl> &urls, TagStore *store,
                                    QWidget *anchorWidget, const Anchor &anchor)
{
    auto *view = new TagEditorView(urls, store, anchorWidget);
    view->setWindowFlags(Qt::Popup);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->adjustSize();

    const QRect target(anchorWidget->mapToGlobal(anchor.rect.topLeft()), anchor.rect.size());
    const QSize size = view->size();
    const QScreen *screen = anchorWidget->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // QRect::bottom() is top + height - 1, hence the + 1: a target at top 100 with height 20 has
    // bottom 119, and the popup starts at 119 + 1 + 2 = 122. Placed above, a popup 300 high would
    // start at 100 - 2 - 300 = -202.
    const int below = target.bottom() + 1 + popupGap;
    const int above = target.top() - popupGap - size.height();
    int y = anchor.edge == Qt::TopEdge ? above : below;
    // The other side is taken when the preferred one does not fit; in the example -202 lies above
    // a screen that starts at 0, so y becomes 122. The other side is not tested in turn: the bound
    // below settles that.
    if (available.isValid()) {
        if (anchor.edge == Qt::TopEdge && above < available.top())
            y = below;
        else if (anchor.edge != Qt::TopEdge && below + size.height() > available.bottom() + 1)
            y = above;
        // The inner qMax() keeps the upper bound from falling under the lower one, which qBound()
        // does not allow. A popup taller than the screen then sits at its top edge.
        y = qBound(available.top(), y, qMax(available.top(), available.bottom() + 1 - size.height()));
    }
    int x = target.center().x() - size.width() / 2;
    if (available.isValid())
        x = qBound(available.left(), x, qMax(available.left(), available.right() + 1 - size.width()));
    view->move(x, y);
    view->show();
    return view;
}

QString TagEditorView::query() const
{
    return m_field->text();
}

QString TagEditorView::headerText() const
{
    if (m_urls.size() == 1)
        return QStringLiteral("「") + lastPathComponent(m_urls.first()) + QStringLiteral("」のタグ");
    return QString::number(m_urls.size()) + QStringLiteral(" 項目のタグ");
}

QList<TagToggleRow *> TagEditorView::rows() const
{
    return m_rows;
}

QAbstractButton *TagEditorView::createRow() const
{
    return m_createRow;
}

void TagEditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_field->setFocus(Qt::PopupFocusReason);
}

void TagEditorView::mousePressEvent(QMouseEvent *event)
{
    // As a popup it sees every press, also one outside it, which closes it; one on the window's
    // menu bar opens that menu over it instead.
    if (windowType() == Qt::Popup && !rect().contains(event->position().toPoint())
        && KeyboardFocus::passPressToMenuBar(this, event))
        return;
    QWidget::mousePressEvent(event);
}

void TagEditorView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (windowType() != Qt::Popup)
        return;
    // A popup has no window frame: without an edge it melts into a window of the same colour.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    // With a one-pixel pen drawRect() reaches one pixel past the rectangle's width and height, so
    // it is shrunk by 1 to keep the right and bottom edges inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

QList<Tag> TagEditorView::filteredTags() const
{
    if (!m_store)
        return {};
    const QList<Tag> sorted = m_store->sortedTags();
    const QString query = m_field->text();
    if (query.isEmpty())
        return sorted;

    struct Scored
    {
        Tag tag;
        qsizetype score;
    };
    QList<Scored> kept;
    for (const Tag &tag : sorted) {
        // The reading is made only when the name itself does not match.
        std::optional<FuzzyMatch> found = FuzzyMatcher::match(query, tag.name);
        if (!found)
            found = FuzzyMatcher::match(query, Romaji::transcribe(tag.name));
        if (found)
            kept.append(Scored{tag, found->score});
    }
    // Stable, so tags with the same score keep the store's order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Scored &a, const Scored &b) { return a.score > b.score; });
    QList<Tag> result;
    result.reserve(kept.size());
    for (const Scored &scored : kept)
        result.append(scored.tag);
    return result;
}

std::optional<QString> TagEditorView::newTagName() const
{
    // Compared in normalized form, as submit() does, so that the create row and Return agree on
    // whether the tag exists.
    const QString name = TagStore::normalize(m_field->text());
    if (name.isEmpty() || !m_store || m_store->tag(name))
        return std::nullopt;
    return name;
}

Qt::CheckState TagEditorView::state(const Tag &tag) const
{
    if (m_urls.isEmpty() || !m_store)
        return Qt::Unchecked;
    // With three items, a tag on none is unchecked, on two partially checked, on all three
    // checked.
    qsizetype carrying = 0;
    for (const QUrl &url : m_urls) {
        if (m_store->hasTag(tag.id, url))
            ++carrying;
    }
    if (carrying == 0)
        return Qt::Unchecked;
    return carrying == m_urls.size() ? Qt::Checked : Qt::PartiallyChecked;
}

void TagEditorView::toggle(const QUuid &id)
{
    if (m_store)
        m_store->toggle(id, m_urls);
}

void TagEditorView::submit()
{
    const QString name = TagStore::normalize(m_field->text());
    if (name.isEmpty() || !m_store)
        return;
    // Return takes the whole name, not the best match in the list: an existing tag of that name is
    // toggled, even if the filter ranks another first.
    if (const std::optional<Tag> existing = m_store->tag(name))
        toggle(existing->id);
    else
        create(name);
    setQuery(QString());
}

void TagEditorView::create(const QString &name)
{
    if (!m_store)
        return;
    // No colour: the store hands out the next palette colour and makes missing parent levels.
    const std::optional<Tag> created = m_store->createTag(name);
    if (!created)
        return;
    m_store->assign(created->id, m_urls);
    setQuery(QString());
}

void TagEditorView::setQuery(const QString &query)
{
    m_field->setText(query);
}

void TagEditorView::refresh()
{
    const std::optional<QString> name = newTagName();
    m_createRow->setVisible(name.has_value());
    if (name)
        m_createRow->setText(ShownText::menuText(QStringLiteral("「") + *name
                                                 + QStringLiteral("」を作って付ける")));

    const QList<Tag> tags = filteredTags();
    // Matches stand in order of score, so a child may be far from its parent; levels are indented
    // only while the full list shows.
    const bool indent = m_field->text().isEmpty();
    // What each tag's view lists: the items there on disk.
    const QHash<QUuid, int> counts = m_store ? m_store->presentItemCounts() : QHash<QUuid, int>();
    QHash<QUuid, TagToggleRow *> kept;
    QList<TagToggleRow *> ordered;
    ordered.reserve(tags.size());
    for (const Tag &tag : tags) {
        // Takes the row out of m_rowsByID, so what is left there after the loop belongs to tags no
        // longer listed. Reused rows keep their widget while typing narrows the list.
        TagToggleRow *row = m_rowsByID.take(tag.id);
        if (!row) {
            row = new TagToggleRow(m_listLayout->parentWidget());
            const QUuid id = tag.id;
            // The id is captured by value and stays right, because a row is only reused for the
            // same tag.
            connect(row, &QAbstractButton::clicked, this, [this, id] { toggle(id); });
        }
        row->setRow(tag, state(tag), counts.value(tag.id), indent);
        kept.insert(tag.id, row);
        ordered.append(row);
    }
    // Rows of tags no longer listed may be the one being clicked: delete them later.
    for (TagToggleRow *gone : std::as_const(m_rowsByID)) {
        m_listLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_rowsByID = kept;

    // Left alone when the order is unchanged, so a mere change of state or count does not lay the
    // list out anew. A row dropped above is missing from the new order, so m_rows is replaced then
    // and keeps no pointer to it.
    if (ordered != m_rows) {
        for (TagToggleRow *row : std::as_const(ordered))
            m_listLayout->removeWidget(row);
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            // Index 0 is the create row, so row i goes to i + 1; the listed rows left the layout
            // first, or the old ones would shift these positions.
            m_listLayout->insertWidget(int(i) + 1, ordered.at(i));
            ordered.at(i)->show();
        }
        m_rows = ordered;
    }
}

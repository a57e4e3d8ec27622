/*
 * Builds the palette's panel from code and keeps it in step with its PaletteModel. Typed text and
 * arrow steps go straight to the model, whose signals come back to update the rows, the header
 * symbol, the message and the highlight; submitting, completing, cancelling and clicking leave
 * through the Actions callbacks. The rows shown are a copy taken by refreshItems(), so a new
 * highlight can be applied only once the copy holds its row. The results and the message share one
 * stack, and refreshMessage() decides which of them is on top.
 */
#include "PaletteView.h"

#include "PaletteRow.h"
#include "PaletteTextField.h"

#include "palette/PaletteMode.h"
#include "palette/PaletteModel.h"
#include "platform/KeyEquivalent.h"
#include "platform/SystemFont.h"
#include "platform/SystemSymbol.h"

#include <QAbstractListModel>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

// Holds the rows as a copy of the model's items, replaced as a whole, so the list never reads a
// PaletteModel that is changing or gone.
class PaletteView::ListModel : public QAbstractListModel
{
public:
    explicit ListModel(QObject *parent)
        : QAbstractListModel(parent)
    {
    }

    void setItems(const QList<PaletteItem> &items)
    {
        // A reset makes the list drop its current row and selection, so refreshItems() has to set
        // the highlight again after each call.
        beginResetModel();
        m_items = items;
        endResetModel();
    }

    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : int(m_items.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_items.size())
            return {};
        const PaletteItem &item = m_items.at(index.row());
        // The whole item goes out under one role, so the delegate can draw a row from a single
        // lookup; the text roles below give the title to Qt itself and to accessibility tools.
        if (role == PaletteRow::itemRole)
            return QVariant::fromValue(item);
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return item.title;
        return {};
    }

private:
    QList<PaletteItem> m_items;
};

namespace
{
// The key hints name the keys as the menus do ("Ctrl+Shift+Return" is far longer than its
// glyphs), which at the footer's size runs past the panel's width. The text is drawn smaller
// until all of it fits; only a width too narrow even then cuts its end with an ellipsis.
class HintLabel : public QLabel
{
public:
    HintLabel(const QString &hints, qreal pointSize, QWidget *parent)
        : QLabel(parent)
        , m_hints(hints)
        , m_pointSize(pointSize)
    {
        // Its width is the panel's: the whole text's width is no minimum.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The label has not been laid out yet, so this width is provisional; resizeEvent() fits
        // the text again at the real one.
        fit();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    static constexpr qreal smallestPointSize = 8;

    // Each fit starts over from the full size and the whole text, so a label that gets wider grows
    // its hints back. From a size of 10.5 it tries 10, 9.5, 9, 8.5 and 8, and stops at the first
    // that fits.
    void fit()
    {
        // The contents rectangle leaves out the margins: a footer 640 wide with 14 on each side
        // has 612 for its text.
        const qreal width = contentsRect().width();
        QFont font = this->font();
        qreal size = SystemFont::ofSize(m_pointSize).pointSizeF();
        font.setPointSizeF(size);
        while (size > smallestPointSize && QFontMetricsF(font).horizontalAdvance(m_hints) > width) {
            // The clamp keeps the last step from passing the limit: 8.3 goes to 8, not 7.8, and
            // the loop then ends even if the text is still too wide.
            size = std::max(smallestPointSize, size - 0.5);
            font.setPointSizeF(size);
        }
        setFont(font);
        setText(QFontMetricsF(font).elidedText(m_hints, Qt::ElideRight, width));
    }

    // Kept whole because text() may hold a shortened form after fit().
    const QString m_hints;
    const qreal m_pointSize;
};

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    // A plain frame line is painted in the WindowText colour, so fading that role in the line's
    // own palette fades the line and nothing else.
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.12f);
    palette.setColor(QPalette::WindowText, color);
    line->setPalette(palette);
    return line;
}
} // namespace

// The model may be null: the view then shows an empty list and the symbol of an empty query. The
// callbacks may be empty too, as each is tested before it is called.
PaletteView::PaletteView(PaletteModel *model, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(std::move(actions))
{
    // This is the class's own constant, which hides QWidget::size().
    setFixedSize(size);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    header->setFixedHeight(50);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(14, 0, 14, 0);
    headerLayout->setSpacing(10);
    m_modeIcon = new QLabel(header);
    m_modeIcon->setFixedWidth(18);
    m_modeIcon->setAlignment(Qt::AlignCenter);
    m_field = new PaletteTextField(header);
    headerLayout->addWidget(m_modeIcon);
    headerLayout->addWidget(m_field, 1);
    layout->addWidget(header);
    layout->addWidget(divider(this));

    m_stack = new QStackedWidget(this);
    m_stack->setContentsMargins(5, 5, 5, 5);
    m_list = new QListView(m_stack);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(1); // Qt spaces both sides of a row: 2 between rows
    // The list measures one row and uses its size for the rest, so the delegate must give every
    // row the same height.
    m_list->setUniformItemSizes(true);
    // Clicking a row leaves the keyboard with the search field, so typing and the arrows go on
    // working.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->setItemDelegate(new PaletteRow(m_list));
    m_listModel = new ListModel(m_list);
    // setModel() also creates the selection model that refreshItems() and followSelection() use,
    // so it must come before either runs.
    m_list->setModel(m_listModel);
    m_message = new QLabel(m_stack);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_message->setContentsMargins(0, 24, 0, 24);
    QPalette messagePalette = m_message->palette();
    QColor secondary = messagePalette.color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);
    messagePalette.setColor(QPalette::WindowText, secondary);
    m_message->setPalette(messagePalette);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_message);
    layout->addWidget(m_stack, 1);
    layout->addWidget(divider(this));

    auto *footer = new HintLabel(footerText(), 10.5, this);
    footer->setObjectName(QStringLiteral("footer"));
    footer->setFixedHeight(26);
    footer->setContentsMargins(14, 0, 14, 0);
    footer->setPalette(messagePalette);
    layout->addWidget(footer);

    m_field->onMove = [this](int step) {
        if (m_model)
            m_model->moveSelection(step);
    };
    m_field->onSubmit = [this](Qt::KeyboardModifiers modifiers) {
        if (m_actions.submit)
            m_actions.submit(modifiers);
    };
    m_field->onCancel = [this] {
        if (m_actions.cancel)
            m_actions.cancel();
    };
    m_field->onComplete = [this] {
        if (m_actions.complete)
            m_actions.complete();
    };
    // textEdited reports the user's edits but not setText(), so text that comes from the model is
    // not sent back to it as a new query.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_model)
            m_model->setQuery(text);
    });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && m_actions.click)
            m_actions.click(index.row());
    });

    if (model) {
        m_field->showText(model->query());
        // The message is refreshed as well because its wording depends on the query: with no items
        // before and after, typing the first letter must still replace the history hint with the
        // text for no matches.
        connect(model, &PaletteModel::queryChanged, this, [this] {
            m_field->showText(m_model->query());
            refreshMode();
            refreshMessage();
        });
        connect(model, &PaletteModel::itemsChanged, this, &PaletteView::refreshItems);
        connect(model, &PaletteModel::selectedIndexChanged, this, &PaletteView::followSelection);
        connect(model, &PaletteModel::isIndexingFilesChanged, this, &PaletteView::refreshMessage);
    }
    // The signals report later changes only; what the model already holds is fetched here once.
    refreshItems();
    refreshMode();
}

PaletteView::~PaletteView() = default;

QString PaletteView::footerText()
{
    return KeyEquivalent::displayText(QStringLiteral(
        "↩ 開く・実行　⌘↩ 反対側の画面　⌥↩ 新しいタブ　⌘⇧↩ ターミナル　⇥ 補完　⎋ 閉じる"));
}

QString PaletteView::symbolName(const QString &query)
{
    switch (PaletteModes::detect(query)) {
    case PaletteMode::all:
        return QStringLiteral("magnifyingglass");
    case PaletteMode::commands:
        return QStringLiteral("command");
    case PaletteMode::path:
        return QStringLiteral("folder");
    case PaletteMode::files:
        return QStringLiteral("doc.text.magnifyingglass");
    case PaletteMode::sidebar:
        return QStringLiteral("sidebar.left");
    }
    // The switch has no default, so a compiler can warn about a mode it does not name; a value
    // outside the cases gets the general symbol.
    return QStringLiteral("magnifyingglass");
}

QString PaletteView::shownMessage() const
{
    // The label keeps its last text while the list is on top, so the stack is asked first.
    return m_stack->currentWidget() == m_message ? m_message->text() : QString();
}

void PaletteView::refreshItems()
{
    m_listModel->setItems(m_model ? m_model->items() : QList<PaletteItem>());
    refreshMessage();
    // Filling the rows has cleared the highlight, so it is set again from the model. With no rows
    // even index 0 fails this test, and nothing is highlighted.
    if (m_model && m_model->selectedIndex() < m_listModel->rowCount({})) {
        const QModelIndex index = m_listModel->index(m_model->selectedIndex());
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(index);
    }
}

void PaletteView::refreshMode()
{
    const QString symbol = symbolName(m_model ? m_model->query() : QString());
    // This runs on each change of the query, but the symbol is drawn again only when it differs.
    // m_modeSymbol starts empty and no symbol name is empty, so the first call draws.
    if (symbol == m_modeSymbol)
        return;
    m_modeSymbol = symbol;
    QColor color = palette().color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    QPixmap pixmap = SystemSymbol(symbol, QString()).icon().pixmap(QSize(16, 16), devicePixelRatioF());
    if (!pixmap.isNull()) { // no icon theme and no bundled image for the name
        QPainter painter(&pixmap);
        // SourceIn keeps the pixmap's own transparency and replaces its colours, so the symbol
        // serves as a stencil: an opaque pixel ends at 0.55 alpha, a clear one stays clear.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    m_modeIcon->setPixmap(pixmap);
}

void PaletteView::refreshMessage()
{
    if (!m_model || !m_model->items().isEmpty()) {
        m_stack->setCurrentWidget(m_list);
        return;
    }
    // Indexing is tested before the query: while files are still being gathered, an empty result
    // for typed text does not yet mean that nothing matches.
    if (m_model->isIndexingFiles())
        m_message->setText(QStringLiteral("ファイルを集めています…"));
    else if (m_model->query().isEmpty())
        m_message->setText(QStringLiteral("フォルダを開くと、ここに履歴が出ます"));
    else
        m_message->setText(QStringLiteral("見つかりません"));
    m_stack->setCurrentWidget(m_message);
}

void PaletteView::followSelection()
{
    if (!m_model)
        return;
    const int row = m_model->selectedIndex();
    // The row is checked against the copy in the list, not the model's items. If the selection
    // changes before itemsChanged arrives, a row past the copy is skipped here and refreshItems()
    // highlights it.
    if (row < 0 || row >= m_listModel->rowCount({}))
        return;
    const QModelIndex index = m_listModel->index(row);
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_list->scrollTo(index, QAbstractItemView::EnsureVisible);
}

void PaletteView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // A pen 1 wide is centred on its path, so the half-pixel inset puts the border on whole
    // pixels: at a width of 640 the path runs from 0.5 to 639.5 and the stroke covers 0 to 1 at
    // the left edge.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(outline, palette().color(QPalette::Window));
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.12f);
    painter.setPen(QPen(border, 1));
    painter.drawPath(outline);
}

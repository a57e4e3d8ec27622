/*
 * Shows the bulk-rename sheet: the controls of the rule, a two-column before-and-after list and
 * the buttons that cancel or apply. A change made in a control goes through edit(), which updates
 * m_options, writes it back into the controls and calls refresh(). refresh() has the preview
 * worked out on a pool thread and, under a generation number, handed to showPreview(), which fills
 * the list, the summary and the button state. apply() passes the changes on only from a current
 * preview without problems; a Return pressed too early is remembered in m_applyWhenShown.
 * beginSheet() wires the view into its dialog and starts the rename.
 */
#include "BulkRenameView.h"

#include "platform/FileSystem.h"
#include "platform/ShownText.h"
#include "platform/SystemFont.h"
#include "platform/ThreadPools.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace
{
using Mode = BulkRenameOptions::Mode;
using CaseStyle = BulkRenameOptions::CaseStyle;

constexpr int sheetWidth = 620;
constexpr int sheetHeight = 520;
const QColor problemRed(255, 59, 48);
const QColor warningOrange(255, 149, 0);

// Titles for the user's eyes only: the object names of the buttons come from
// BulkRenameOptions::toString instead, so rewording one here disturbs no lookup by name.
QString modeTitle(Mode mode)
{
    switch (mode) {
    case Mode::replace:
        return QStringLiteral("置換");
    case Mode::regex:
        return QStringLiteral("正規表現");
    case Mode::sequence:
        return QStringLiteral("連番");
    case Mode::changeCase:
        return QStringLiteral("大文字・小文字");
    }
    return {};
}

QString caseStyleTitle(CaseStyle style)
{
    switch (style) {
    case CaseStyle::lower:
        return QStringLiteral("すべて小文字");
    case CaseStyle::upper:
        return QStringLiteral("すべて大文字");
    case CaseStyle::capitalized:
        return QStringLiteral("単語の先頭を大文字");
    }
    return {};
}

// Both names are brought to NFC first, so a name that differs only in how a mark is composed
// counts as unchanged: "が" as one code point equals "か" followed by the combining mark. Such a row
// is left out of the changes and, unless it has a problem, drawn in the secondary color.
bool isChanged(const BulkRenamePreview &preview)
{
    return preview.newName.normalized(QString::NormalizationForm_C)
           != preview.oldName.normalized(QString::NormalizationForm_C);
}

// A directory's URL may end in a slash, which would leave an empty last component when the name is
// cut off after the last slash. "/a/b/" becomes "/a/b", and "/" stays as it is because of the size
// check.
QString pathWithoutTrailingSlash(const QUrl &url)
{
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Expects a path without a trailing slash. "/a/b" gives "/a"; "/b" has its slash at index 0, where
// left(0) would be empty, so the root is returned instead.
QString folderPathOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QColor secondaryColor(const QPalette &palette)
{
    QColor color = palette.color(QPalette::Text);
    color.setAlphaF(0.6f);
    return color;
}

// The 変更後 cell: the new name on one line, shortened in the middle, and under it, only when
// there is one, the problem in a smaller red font.
class NewNameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Used by both paint() and sizeHint(): the two must agree on the font, or the problem line
    // would not fit the height reserved for it. A 10 point font gives 8.5 points.
    static QFont captionFont(const QFont &font)
    {
        QFont caption = font;
        caption.setPointSizeF(font.pointSizeF() * 0.85);
        return caption;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The style draws the cell's background from a copy without text; left in, the name would
        // be drawn a second time beneath the lines painted below.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        const QRect area = option.rect.adjusted(4, 2, -4, -2);
        const QString problem = index.data(BulkRenameView::problemRole).toString();
        const QFontMetrics nameMetrics(option.font);
        const QColor color = index.data(Qt::ForegroundRole).value<QColor>();
        painter->save();
        painter->setFont(option.font);
        painter->setPen(color.isValid() ? color : option.palette.color(QPalette::Text));
        const QString name =
            nameMetrics.elidedText(index.data().toString(), Qt::ElideMiddle, area.width());
        const QRect nameRect(area.left(), area.top(), area.width(),
                             SystemFont::lineHeight(name, option.font));
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
        if (!problem.isEmpty()) {
            const QFont caption = captionFont(option.font);
            const QFontMetrics captionMetrics(caption);
            painter->setFont(caption);
            painter->setPen(problemRed);
            const QString shown = captionMetrics.elidedText(problem, Qt::ElideRight, area.width());
            const QRect problemRect(area.left(), nameRect.bottom() + 2, area.width(),
                                    SystemFont::lineHeight(shown, caption));
            painter->drawText(problemRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
        }
        painter->restore();
    }

    // The height paint() needs, with its margins of 2 pixels above and below and 2 more before the
    // problem line: a name of 16 pixels and a problem of 14 take 16 + 4 + 2 + 14 = 36, the name
    // alone 20. The style's own height stays as the lower bound.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        int height = SystemFont::lineHeight(index.data().toString(), option.font) + 4;
        const QString problem = index.data(BulkRenameView::problemRole).toString();
        if (!problem.isEmpty())
            height += 2 + SystemFont::lineHeight(problem, captionFont(option.font));
        size.setHeight(std::max(size.height(), height));
        return size;
    }
};

// The window of the sheet: Escape and closing it mean キャンセル, which the view decides on.
class BulkRenameSheet : public QDialog
{
public:
    using QDialog::QDialog;
    QPointer<BulkRenameView> view;

    // Leaves the dialog open by itself: the view's cancel handler is what calls end().
    void reject() override
    {
        if (view)
            view->cancel();
    }

    // Ends the sheet for good; closing it instead would go through reject() and ask the view.
    void end()
    {
        // done() hides the dialog without passing through reject(). Deletion waits for the event
        // loop, as end() can be reached from a click or key handler of a child that is still
        // running.
        QDialog::done(QDialog::Rejected);
        deleteLater();
    }
};
} // namespace

// The rows of the list: a preview's rows, each cell's text made as it is drawn, so that a new
// preview of a long selection costs the list no more than a reset.
class BulkRenameView::PreviewModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The colors come with the rows because a model has no palette of its own. Everything is
    // swapped between the begin and end of the reset, so the view does not read new rows with the
    // old count.
    void setRows(QList<BulkRenamePreview> rows, const QColor &primary, const QColor &secondary)
    {
        beginResetModel();
        m_rows = std::move(rows);
        m_primary = primary;
        m_secondary = secondary;
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const BulkRenamePreview &preview = m_rows.at(index.row());
        const bool after = index.column() == 1;
        switch (role) {
        case Qt::DisplayRole:
            return FileSystem::displayName(after ? preview.newName : preview.oldName);
        case Qt::ToolTipRole:
            return ShownText::toolTip(
                FileSystem::displayName(after ? preview.newName : preview.oldName));
        case Qt::ForegroundRole:
            if (!after)
                return {};
            // A problem outranks a change: a row whose new name differs but cannot be used is red,
            // not the primary color.
            return QVariant::fromValue(preview.problem        ? problemRed
                                       : isChanged(preview) ? m_primary
                                                            : m_secondary);
        case problemRole:
            if (!after)
                return {};
            // An empty text stands for no problem; the delegate then paints and measures one line.
            return preview.problem.value_or(QString());
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? QStringLiteral("変更前") : QStringLiteral("変更後");
    }

private:
    QList<BulkRenamePreview> m_rows;
    QColor m_primary;
    QColor m_secondary;
};

BulkRenameView::BulkRenameView(QList<BulkRename::Item> items, CancelHandler onCancel,
                               ApplyHandler onApply, const BulkRenameOptions &options,
                               QWidget *parent)
    : QWidget(parent)
    , m_items(std::move(items))
    , m_onCancel(std::move(onCancel))
    , m_onApply(std::move(onApply))
    , m_options(options)
{
    buildControls();
    showOptions();
    refresh();
}

BulkRenameView::~BulkRenameView()
{
    m_computing.cancel(); // its work stops; its result would be dropped anyway
}

QDialog *BulkRenameView::beginSheet(const QList<BulkRename::Item> &items, QWidget *window,
                                    QObject *context,
                                    std::function<void(const QList<QUrl> &)> renamed)
{
    if (items.isEmpty() || !window || !context)
        return nullptr;
    QWidget *host = window->window();
    // With CustomizeWindowHint only the hints named here apply, so the title bar is asked for
    // without a close button.
    auto *sheet = new BulkRenameSheet(host, Qt::Dialog | Qt::CustomizeWindowHint
                                                | Qt::WindowTitleHint);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QStringLiteral("一括で名前を変更"));

    const QPointer<BulkRenameSheet> weakSheet(sheet);
    const QPointer<QWidget> weakHost(host);
    const QPointer<QObject> weakContext(context);
    // The handlers and the connection below share copies of this; the weak pointer makes a call
    // after the sheet is deleted do nothing.
    auto end = [weakSheet] {
        if (weakSheet)
            weakSheet->end();
    };
    auto *view = new BulkRenameView(
        items, end,
        [end, weakHost, weakContext, renamed](const QList<FileOperationManager::RenamePair> &pairs) {
            // The sheet goes first, so that an error alert can take its place on the window.
            end();
            // Renames only for a pane that is still there; one already running goes on.
            if (!weakContext)
                return;
            // A coroutine keeps its parameters in its own frame, but captures would stay in this
            // closure, which is gone once the handler returns while the rename is still awaited.
            // So everything the rename needs is passed by value and the lambda captures nothing.
            auto run = [](QList<FileOperationManager::RenamePair> changed, QPointer<QWidget> owner,
                          QPointer<QObject> receiver,
                          std::function<void(const QList<QUrl> &)> done) -> QCoro::Task<> {
                auto renaming = FileOperationManager::shared()->bulkRename(changed, owner.data());
                const QList<QUrl> locations = co_await renaming;
                // The pane may have closed while the rename ran, so the receiver is looked at
                // again before it is told the locations.
                if (receiver && done)
                    done(locations);
            };
            run(pairs, weakHost, weakContext, renamed);
        },
        BulkRenameOptions::initial(), sheet);
    sheet->view = view;
    // The sheet belongs to the pane: it goes with it (and with its window, its parent).
    QObject::connect(context, &QObject::destroyed, sheet, end);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    sheet->setFixedSize(sheetWidth, sheetHeight);
    sheet->open();
    return sheet;
}

void BulkRenameView::endSheet(QDialog *sheet)
{
    if (auto *bulkRenameSheet = dynamic_cast<BulkRenameSheet *>(sheet))
        bulkRenameSheet->end();
}

// Touches no member, so the worker in workOut() can call it on its pool thread. With a, b and c in
// the folder and a and b among the items, the answer is {c}: the selection's own names are not
// those of other items.
QSet<QString> BulkRenameView::otherNames(const QList<BulkRename::Item> &items, const QUrl &folder)
{
    const QString folderPath = pathWithoutTrailingSlash(folder);
    // A folder that cannot be read gives no names, which is what the preview wants.
    QSet<QString> names;
    try {
        for (const FileSystem::ListedItem &item : FileSystem::list(folderPath))
            names.insert(item.name);
    } catch (const FileError &) {
    }
    // Only items lying directly in this folder are taken out; one of the same name selected in
    // another folder leaves the name in the set.
    for (const BulkRename::Item &item : items) {
        const QString path = pathWithoutTrailingSlash(item.url);
        if (folderPathOf(path) == folderPath)
            names.remove(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    }
    return names;
}

void BulkRenameView::setOptions(const BulkRenameOptions &options)
{
    m_options = options;
    showOptions();
    refresh();
}

BulkRenameView::Preview BulkRenameView::workOut(const QList<BulkRename::Item> &items,
                                                const BulkRenameOptions &options,
                                                const BulkRename::Stopped &stopped)
{
    Preview preview;
    preview.rows = BulkRename::preview(
        items, options, [&items](const QUrl &folder) { return otherNames(items, folder); },
        stopped);
    // The list of changes takes each row whose name differs, problem or not, while the changed
    // count leaves out rows with a problem. Five items, three renamable, one renamed but with a
    // problem and one untouched, give problems 1, changed 3 and four entries in changes;
    // canApply() keeps such a list from being applied.
    for (const BulkRenamePreview &row : std::as_const(preview.rows)) {
        if (row.problem)
            ++preview.problems;
        if (!isChanged(row))
            continue;
        preview.changes.append({row.url, row.newName});
        if (!row.problem)
            ++preview.changed;
    }
    return preview;
}

// One problem blocks the whole rename, since the changes are handed over as one list; a rule that
// changes nothing has nothing to apply.
bool BulkRenameView::canApply() const
{
    return isPreviewCurrent() && changeCount() > 0 && problemCount() == 0;
}

QString BulkRenameView::titleText() const
{
    return QString::number(m_items.size()) + QStringLiteral(" 項目の名前を変更");
}

QString BulkRenameView::summaryText() const
{
    const int problems = problemCount();
    if (problems > 0)
        return QString::number(problems)
               + QStringLiteral(" 項目は変更できません。規則を直してください。");
    return QString::number(changeCount()) + QStringLiteral(" 項目の名前が変わります。");
}

void BulkRenameView::cancel()
{
    // A preview that arrives after the cancel must not start the rename.
    m_applyWhenShown = false;
    if (m_onCancel)
        m_onCancel();
}

void BulkRenameView::apply()
{
    if (!isPreviewCurrent()) {
        // showPreview() calls apply() again when the preview arrives; refresh() and cancel()
        // withdraw the request.
        m_applyWhenShown = true;
        return;
    }
    if (!canApply())
        return;
    if (m_onApply)
        m_onApply(changes());
}

// Keys that the focused field did not take arrive here before the dialog sees them. Accepting them
// stops them here; passed on, Return could press the dialog's default button and Escape would call
// reject(), acting a second time.
void BulkRenameView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        cancel();
        event->accept();
        return;
    // The button is disabled until the first preview is ready, but a Return pressed meanwhile
    // still reaches apply(), which can hold on to it.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        apply();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void BulkRenameView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The keyboard starts in the rule's first field, so that what the user types at once writes
    // the rule; first in the tab order, a mode button would take it and let the letters go.
    if (!std::exchange(m_shown, true))
        firstField()->setFocus(Qt::OtherFocusReason);
}

QWidget *BulkRenameView::firstField() const
{
    switch (m_options.mode) {
    case Mode::replace:
        return m_find;
    case Mode::regex:
        return m_pattern;
    case Mode::sequence:
        return m_prefix;
    case Mode::changeCase:
        return m_caseStyle;
    }
    return m_find;
}

// Building -------------------------------------------------------------------------------------

void BulkRenameView::buildControls()
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    m_title = new QLabel(titleText(), this);
    m_title->setTextFormat(Qt::PlainText);
    QFont headline = m_title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    m_title->setFont(headline);
    stack->addWidget(m_title);

    auto *modeRow = new QWidget(this);
    modeRow->setAccessibleName(QStringLiteral("方法"));
    auto *modeLayout = new QHBoxLayout(modeRow);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->setSpacing(0);
    m_modes = new QButtonGroup(this);
    m_modes->setExclusive(true);
    // Each button's id is the mode's number, which idClicked hands back to Mode(id) and
    // showOptions() uses to find the button.
    for (const Mode mode : BulkRenameOptions::allModes) {
        auto *segment = new QPushButton(modeTitle(mode), modeRow);
        segment->setCheckable(true);
        // In a dialog a push button is auto-default and, when focused, would take Return for
        // itself; without that the key goes on to apply().
        segment->setAutoDefault(false);
        segment->setObjectName(QStringLiteral("mode-") + BulkRenameOptions::toString(mode));
        m_modes->addButton(segment, int(mode));
        modeLayout->addWidget(segment);
    }
    modeLayout->addStretch(1);
    connect(m_modes, &QButtonGroup::idClicked, this,
            [this](int id) { edit([id](BulkRenameOptions &o) { o.mode = Mode(id); }); });
    stack->addWidget(modeRow);

    m_settings = new QStackedWidget(this);
    m_settings->setMinimumHeight(70);
    // The pages must be added in the order of the Mode enumerators: showOptions() picks one by
    // int(mode), so sequence, with value 2, must be the third page.
    m_settings->addWidget(buildReplacePage());
    m_settings->addWidget(buildRegexPage());
    m_settings->addWidget(buildSequencePage());
    m_settings->addWidget(buildCaseChangePage());
    stack->addWidget(m_settings);

    // A tree view without branches: it asks a row's height only as the row comes into view, where
    // a table would ask every row's, and a row with a problem is taller.
    m_model = new PreviewModel(this);
    m_table = new QTreeView(this);
    m_table->setModel(m_model);
    m_table->setRootIsDecorated(false);
    m_table->setItemsExpandable(false);
    m_table->setIndentation(0);
    m_table->setMinimumHeight(220);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setWordWrap(false);
    m_table->header()->setSectionsMovable(false);
    m_table->header()->setSectionResizeMode(QHeaderView::Stretch);
    // The table does not take ownership of a delegate set per column, hence the parent.
    m_table->setItemDelegateForColumn(1, new NewNameDelegate(m_table));
    stack->addWidget(m_table, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    m_summaryIcon = new QLabel(this);
    const int iconSize = fontMetrics().height();
    m_summaryIcon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize));
    m_summaryIcon->setVisible(false); // until a preview with problems has come
    m_summary = new QLabel(this);
    m_summary->setTextFormat(Qt::PlainText);
    QFont callout = m_summary->font();
    callout.setPointSizeF(callout.pointSizeF() * 0.95);
    m_summary->setFont(callout);
    bottom->addWidget(m_summaryIcon);
    bottom->addWidget(m_summary);
    bottom->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    m_cancel->setAutoDefault(false);
    m_apply = new QPushButton(QStringLiteral("名前を変更"), this);
    m_apply->setDefault(true);
    m_apply->setEnabled(false); // until the first preview has come
    bottom->addWidget(m_cancel);
    bottom->addWidget(m_apply);
    stack->addLayout(bottom);
    connect(m_cancel, &QPushButton::clicked, this, &BulkRenameView::cancel);
    connect(m_apply, &QPushButton::clicked, this, &BulkRenameView::apply);
}

// Called once by the replace page and once by the regex page, so two boxes stand for the same
// option. The lists let showOptions() keep them in step: ticking one page's box also ticks the
// other's.
QWidget *BulkRenameView::checkboxRow(QCheckBox **caseSensitive, QCheckBox **includeExtension)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    *caseSensitive = new QCheckBox(QStringLiteral("大文字と小文字を区別"), row);
    *includeExtension = new QCheckBox(QStringLiteral("拡張子も対象にする"), row);
    layout->addWidget(*caseSensitive);
    layout->addWidget(*includeExtension);
    layout->addStretch(1);
    m_caseSensitive.append(*caseSensitive);
    m_includeExtension.append(*includeExtension);
    // clicked is emitted for the user's action and not by setChecked(), so these boxes need no
    // signal blocker in showOptions().
    connect(*caseSensitive, &QCheckBox::clicked, this,
            [this](bool on) { edit([on](BulkRenameOptions &o) { o.caseSensitive = on; }); });
    connect(*includeExtension, &QCheckBox::clicked, this,
            [this](bool on) { edit([on](BulkRenameOptions &o) { o.includeExtension = on; }); });
    return row;
}

namespace
{
QFormLayout *formOn(QWidget *page)
{
    auto *form = new QFormLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    return form;
}
} // namespace

QWidget *BulkRenameView::buildReplacePage()
{
    auto *page = new QWidget;
    QFormLayout *form = formOn(page);
    m_find = new QLineEdit(page);
    m_replacement = new QLineEdit(page);
    m_find->setObjectName(QStringLiteral("find"));
    m_replacement->setObjectName(QStringLiteral("replacement"));
    form->addRow(QStringLiteral("探す文字"), m_find);
    form->addRow(QStringLiteral("置き換える文字"), m_replacement);
    QCheckBox *caseSensitive = nullptr;
    QCheckBox *includeExtension = nullptr;
    form->addRow(QString(), checkboxRow(&caseSensitive, &includeExtension));
    // textEdited reports typing, not setText(), so showing the options does not come back as an
    // edit. The inner lambda may hold the text by reference because edit() runs it before
    // returning.
    connect(m_find, &QLineEdit::textEdited, this,
            [this](const QString &text) { edit([&text](BulkRenameOptions &o) { o.find = text; }); });
    connect(m_replacement, &QLineEdit::textEdited, this, [this](const QString &text) {
        edit([&text](BulkRenameOptions &o) { o.replacement = text; });
    });
    return page;
}

QWidget *BulkRenameView::buildRegexPage()
{
    auto *page = new QWidget;
    QFormLayout *form = formOn(page);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font can have another size than the rest of the sheet, so the view's size
    // is put on it.
    mono.setPointSizeF(font().pointSizeF());
    m_pattern = new QLineEdit(page);
    m_pattern->setFont(mono);
    m_template = new QLineEdit(page);
    m_template->setFont(mono);
    m_pattern->setObjectName(QStringLiteral("pattern"));
    m_template->setObjectName(QStringLiteral("template"));
    form->addRow(QStringLiteral("正規表現（例: (\\d+)-(.*)）"), m_pattern);
    form->addRow(QStringLiteral("置き換え後（$1 などで一致した部分を使えます）"), m_template);
    QCheckBox *caseSensitive = nullptr;
    QCheckBox *includeExtension = nullptr;
    form->addRow(QString(), checkboxRow(&caseSensitive, &includeExtension));
    connect(m_pattern, &QLineEdit::textEdited, this, [this](const QString &text) {
        edit([&text](BulkRenameOptions &o) { o.pattern = text; });
    });
    connect(m_template, &QLineEdit::textEdited, this, [this](const QString &text) {
        edit([&text](BulkRenameOptions &o) { o.template_ = text; });
    });
    return page;
}

QWidget *BulkRenameView::buildSequencePage()
{
    auto *page = new QWidget;
    QFormLayout *form = formOn(page);
    m_prefix = new QLineEdit(page);
    m_prefix->setObjectName(QStringLiteral("prefix"));
    form->addRow(QStringLiteral("名前（この後ろに番号を付けます）"), m_prefix);
    connect(m_prefix, &QLineEdit::textEdited, this, [this](const QString &text) {
        edit([&text](BulkRenameOptions &o) { o.prefix = text; });
    });

    auto *row = new QWidget(page);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Finishes each box, range included, before its valueChanged is connected below. Raising the
    // minimum to 1 moves a box from 0 to 1, which would otherwise be taken for an edit while
    // controls are still missing.
    const auto stepper = [row, layout](const QString &name, const QString &label, int minimum,
                                       int maximum) {
        auto *box = new QSpinBox(row);
        box->setObjectName(name);
        box->setPrefix(label);
        box->setRange(minimum, maximum);
        box->setSingleStep(1);
        box->setGroupSeparatorShown(false);
        layout->addWidget(box);
        return box;
    };
    // The three ranges are repeated as clamps in showOptions() and must be changed together with
    // them.
    m_start = stepper(QStringLiteral("start"), QStringLiteral("開始番号: "), 0, 99999);
    m_step = stepper(QStringLiteral("step"), QStringLiteral("増やす数: "), 1, 100);
    m_digits = stepper(QStringLiteral("digits"), QStringLiteral("桁数: "), 1, 6);
    layout->addStretch(1);
    form->addRow(QString(), row);
    connect(m_start, &QSpinBox::valueChanged, this,
            [this](int value) { edit([value](BulkRenameOptions &o) { o.start = value; }); });
    connect(m_step, &QSpinBox::valueChanged, this,
            [this](int value) { edit([value](BulkRenameOptions &o) { o.step = value; }); });
    connect(m_digits, &QSpinBox::valueChanged, this,
            [this](int value) { edit([value](BulkRenameOptions &o) { o.digits = value; }); });
    return page;
}

QWidget *BulkRenameView::buildCaseChangePage()
{
    auto *page = new QWidget;
    QFormLayout *form = formOn(page);
    m_caseStyle = new QComboBox(page);
    m_caseStyle->setObjectName(QStringLiteral("caseStyle"));
    m_caseStyle->setAccessibleName(QStringLiteral("変換"));
    // The style travels as item data, so that neither reading the choice nor showing it depends on
    // the order of the entries.
    for (const CaseStyle style : BulkRenameOptions::allCaseStyles)
        m_caseStyle->addItem(caseStyleTitle(style), int(style));
    form->addRow(QStringLiteral("変換"), m_caseStyle);
    auto *includeExtension = new QCheckBox(QStringLiteral("拡張子も対象にする"), page);
    m_includeExtension.append(includeExtension);
    form->addRow(QString(), includeExtension);
    connect(m_caseStyle, &QComboBox::activated, this, [this](int index) {
        const auto style = CaseStyle(m_caseStyle->itemData(index).toInt());
        edit([style](BulkRenameOptions &o) { o.caseStyle = style; });
    });
    connect(includeExtension, &QCheckBox::clicked, this,
            [this](bool on) { edit([on](BulkRenameOptions &o) { o.includeExtension = on; }); });
    return page;
}

// Showing ---------------------------------------------------------------------------------------

void BulkRenameView::edit(const std::function<void(BulkRenameOptions &)> &change)
{
    // The change is made on a copy so that it can be compared: an edit that leaves the options
    // equal starts no preview and leaves a waiting Return in place.
    BulkRenameOptions options = m_options;
    change(options);
    if (options == m_options)
        return;
    m_options = options;
    showOptions();
    refresh();
}

void BulkRenameView::showOptions()
{
    // Setting the controls must not look like editing them. Without the blockers, a spin box set
    // by setValue() would call edit() and so this function again, while the later controls still
    // show old values.
    const QList<QObject *> controls{m_modes,  m_find,   m_replacement, m_pattern,  m_template,
                                    m_prefix, m_start,  m_step,        m_digits,   m_caseStyle};
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QObject *control : controls)
        blockers.push_back(std::make_unique<QSignalBlocker>(control));

    if (QAbstractButton *segment = m_modes->button(int(m_options.mode)))
        segment->setChecked(true);
    m_settings->setCurrentIndex(int(m_options.mode));
    // Runs after each keystroke too: setting a text the field already has would move its cursor to
    // the end and clear its undo history, so typing in the middle of a text would jump.
    const auto setText = [](QLineEdit *field, const QString &text) {
        if (field->text() != text)
            field->setText(text);
    };
    setText(m_find, m_options.find);
    setText(m_replacement, m_options.replacement);
    setText(m_pattern, m_options.pattern);
    setText(m_template, m_options.template_);
    setText(m_prefix, m_options.prefix);
    // The steppers cannot leave their ranges; options from outside are shown within them.
    m_start->setValue(int(std::clamp<qint64>(m_options.start, 0, 99999)));
    // Clamping changes only what is shown: the blocked signal writes nothing back, so with a step
    // of 500 the box reads 100 and m_options keeps 500.
    m_step->setValue(int(std::clamp<qint64>(m_options.step, 1, 100)));
    m_digits->setValue(int(std::clamp<qint64>(m_options.digits, 1, 6)));
    m_caseStyle->setCurrentIndex(m_caseStyle->findData(int(m_options.caseStyle)));
    for (QCheckBox *box : std::as_const(m_caseSensitive))
        box->setChecked(m_options.caseSensitive);
    for (QCheckBox *box : std::as_const(m_includeExtension))
        box->setChecked(m_options.includeExtension);
}

void BulkRenameView::refresh()
{
    // Only the preview of the options as they stand is wanted: one still under way stops, and
    // a Return given for the options before does not apply to these.
    m_computing.cancel();
    m_applyWhenShown = false;
    // Cancelling alone is not enough, as a finished preview may already be on its way here. If
    // number 4 arrives after an edit made the count 5, the comparison below drops it.
    const quint64 generation = ++m_generation;
    QFuture<Preview> computing = ThreadPools::run(
        ThreadPools::userInitiated(),
        [items = m_items, options = m_options](QPromise<Preview> &promise) {
            // The work reads copies of the items and options, not the members, which may change or
            // be destroyed meanwhile. preview() asks the promise now and then and stops when it
            // was cancelled; its partial rows are then not handed over.
            Preview preview = workOut(items, options, [&promise] { return promise.isCanceled(); });
            if (!promise.isCanceled())
                promise.addResult(std::move(preview));
        });
    // Kept so that the next refresh() or the destructor can cancel it.
    m_computing = computing;
    // The watcher is the sheet's: a preview that comes after the sheet has gone is dropped.
    ThreadPools::whenDone(computing, this, [this, generation](const Preview &preview) {
        if (generation == m_generation)
            showPreview(preview);
    });
}

void BulkRenameView::showPreview(const Preview &preview)
{
    Preview replaced = std::exchange(m_preview, preview);
    // Marks the shown preview as that of the present options; this has to be set before canApply()
    // and apply() are asked below.
    m_shownGeneration = m_generation;
    // The new rows are shared with the model, not copied one by one. The model also lets go of the
    // old ones here; while it still held them, dropping them on the pool would free nothing.
    m_model->setRows(m_preview.rows, palette().color(QPalette::Text), secondaryColor(palette()));
    // Let go of on the pool: freeing a long selection's rows visits every one of them.
    ThreadPools::run(ThreadPools::utility(), [replaced = std::move(replaced)] {});

    const bool hasProblems = problemCount() > 0;
    m_summaryIcon->setVisible(hasProblems);
    m_summary->setText(summaryText());
    QPalette summaryPalette = m_summary->palette();
    summaryPalette.setColor(QPalette::WindowText,
                            hasProblems ? warningOrange : secondaryColor(palette()));
    m_summary->setPalette(summaryPalette);
    m_apply->setEnabled(canApply());
    Q_EMIT previewShown();
    // The flag is cleared before apply() runs, so one Return starts one rename at most. This comes
    // last because applying ends the sheet; apply() does nothing when the new preview has
    // problems.
    if (std::exchange(m_applyWhenShown, false))
        apply();
}

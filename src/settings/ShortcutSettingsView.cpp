/*
 * Lists the main menu's commands with their keys and lets the user record, reset or remove each
 * key. reload() reads the rows from the menu, and rebuildList() makes one line of widgets for each
 * row the filter lets through. Recording puts an event filter on the whole application until a
 * usable key, Escape or hiding the view ends it. A recorded combo goes to ShortcutStore at once,
 * or waits in m_pendingConflict for the banner's answer when another command holds it. Buttons are
 * found again by object names made from the row identifiers, so those names must stay in step with
 * m_rows.
 */
#include "ShortcutSettingsView.h"

#include "model/FuzzyMatcher.h"
#include "model/Romaji.h"
#include "platform/ActionRouter.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"
#include "platform/SystemSymbol.h"
#include "settings/ShortcutStore.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
const QString kHint
    = QStringLiteral("ボタンを押してから、割り当てたいキーを押してください（Esc で取り消し）。");

// Goes through the menu depth first and appends to `rows` in menu order. `path` is handed down
// unchanged, so a command in a nested submenu still carries the title of its top-level menu.
void walk(const MenuModel::Menu &menu, const QString &path, QList<ShortcutSettingsView::Row> &rows)
{
    for (const MenuModel::Menu::Entry &entry : menu.entries) {
        if (entry.submenu) {
            if (entry.submenu->role != MenuModel::Menu::Role::services)
                walk(*entry.submenu, path, rows);
            continue;
        }
        QAction *item = entry.item;
        // A hidden item is a second key of a command the menu shows (Ctrl+= besides Ctrl++ for
        // zooming in): listed, it would be a second command of the same name.
        if (item->isSeparator() || MenuModel::isHidden(item))
            continue;
        // An item without an identifier has nothing an override could be stored under, so it gets
        // no row.
        const std::optional<QString> id = ShortcutStore::identifier(item);
        if (!id)
            continue;
        rows.append({*id, item->text(), path,
                     KeyCombo{MenuModel::keyEquivalent(item),
                              MenuModel::modifierMask(item) & KeyCombo::modifierFlags},
                     ShortcutStore::secondIdentifier(item),
                     KeyCombo{MenuModel::secondKeyEquivalent(item),
                              MenuModel::secondModifierMask(item) & KeyCombo::modifierFlags}});
    }
}

// The title of the command an item gives its key to, as the list names it: a hidden item's is
// the shown item's of the same command.
QString commandTitle(const QAction *item)
{
    if (!item)
        return QString();
    // Hidden and shown items of one command are matched by their action name; when no shown item
    // has it, the hidden item's own text is used.
    if (MenuModel::isHidden(item)) {
        if (const MenuModel *menu = MenuModel::mainMenu()) {
            const QString action = ActionRouter::actionName(item);
            const QList<QAction *> items = menu->allItems();
            for (const QAction *shown : items) {
                if (!MenuModel::isHidden(shown) && ActionRouter::actionName(shown) == action)
                    return shown->text();
            }
        }
    }
    return item->text();
}

QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QToolButton *symbolButton(const QString &symbol, const QString &help)
{
    auto *button = new QToolButton;
    button->setIcon(SystemSymbol(symbol, help).icon());
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setAutoRaise(true);
    // Without this a click could take the keyboard focus away from the filter field.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
} // namespace

// Builds the fixed frame only: filter field, empty list, conflict banner and hint. The rows come
// with the first showEvent().
ShortcutSettingsView::ShortcutSettingsView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    auto *top = new QHBoxLayout;
    m_filterField = new QLineEdit;
    m_filterField->setPlaceholderText(QStringLiteral("操作を探す"));
    m_filterField->setAccessibleName(QStringLiteral("操作を探す"));
    m_filterField->setClearButtonEnabled(true);
    connect(m_filterField, &QLineEdit::textChanged, this, &ShortcutSettingsView::setFilter);
    top->addWidget(m_filterField, 1);
    auto *resetAllButton = new QPushButton(QStringLiteral("すべて初期設定に戻す"));
    resetAllButton->setObjectName(QStringLiteral("resetAllButton"));
    connect(resetAllButton, &QPushButton::clicked, this, &ShortcutSettingsView::resetAll);
    top->addWidget(resetAllButton);
    layout->addLayout(top);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(6, 4, 6, 4);
    m_listLayout->setSpacing(2);
    scroll->setWidget(m_list);
    layout->addWidget(scroll, 1);

    m_banner = new QWidget;
    auto *bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    auto *warning = new QLabel;
    warning->setPixmap(SystemSymbol(QStringLiteral("exclamationmark.triangle.fill"), QString())
                           .icon()
                           .pixmap(16, 16));
    bannerLayout->addWidget(warning);
    m_bannerText = new QLabel;
    bannerLayout->addWidget(m_bannerText, 1);
    auto *replace = new QPushButton(QStringLiteral("置き換える"));
    replace->setObjectName(QStringLiteral("replaceButton"));
    connect(replace, &QPushButton::clicked, this, &ShortcutSettingsView::replaceConflicting);
    bannerLayout->addWidget(replace);
    auto *cancel = new QPushButton(QStringLiteral("やめる"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, &ShortcutSettingsView::cancelConflict);
    bannerLayout->addWidget(cancel);
    layout->addWidget(m_banner);

    m_hint = caption(kHint);
    layout->addWidget(m_hint);
    // Hides the banner from the start, as no conflict is pending yet.
    showFooter();
}

// The child widgets still exist here, as the QWidget destructor deletes them later, so
// stopRecording() can still look up the button.
ShortcutSettingsView::~ShortcutSettingsView()
{
    stopRecording();
}

// Reads all rows from the menu again, and rebuilds the widgets only when the commands or their
// titles have changed.
void ShortcutSettingsView::reload()
{
    QList<Row> rows;
    if (const MenuModel *menu = MenuModel::mainMenu()) {
        for (const auto &top : menu->menus())
            walk(*top, top->title, rows);
    }
    const auto ids = [](const QList<Row> &list) {
        QStringList result;
        for (const Row &row : list)
            result.append(row.id + u'|' + row.title);
        return result;
    };
    // An empty layout means the list was never built: rebuildList() leaves at least the stretch in
    // it. Without the count check, a first reload that finds no commands would pass for unchanged.
    const bool sameRows = ids(rows) == ids(m_rows) && m_listLayout->count() > 0;
    m_rows = rows;
    if (!sameRows) {
        rebuildList();
        return;
    }
    // The same commands: only their combinations change, and the list keeps its scroll position.
    for (const Row &row : std::as_const(m_rows)) {
        // Does nothing for a row the filter has left out, as it has no button.
        showRecordText(row.id);
        if (row.secondID)
            showRecordText(*row.secondID);
    }
}

QList<ShortcutSettingsView::Row> ShortcutSettingsView::filteredRows() const
{
    if (m_filter.isEmpty())
        return m_rows;
    QList<Row> shown;
    for (const Row &row : m_rows) {
        // The title is tried as written and in its transcription, so a command can be found by
        // either spelling; the rows keep their menu order.
        if (FuzzyMatcher::match(m_filter, row.title)
            || FuzzyMatcher::match(m_filter, Romaji::transcribe(row.title)))
            shown.append(row);
    }
    return shown;
}

void ShortcutSettingsView::setFilter(const QString &filter)
{
    if (filter == m_filter)
        return;
    // Stored before the field is written: setText() emits textChanged, which calls this method
    // again, and that inner call must find the filter equal and return.
    m_filter = filter;
    if (m_filterField->text() != filter)
        m_filterField->setText(filter);
    rebuildList();
}

// Replaces every line with new ones for the filtered rows. A recording survives this, since
// recordText() takes the prompt from m_recordingID and not from the old button.
void ShortcutSettingsView::rebuildList()
{
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        // Later: the list is rebuilt from the clicked handlers of its own buttons.
        if (QWidget *line = item->widget()) {
            // Hidden at once, as the line is out of the layout but stays a child of the list until
            // the event loop deletes it.
            line->hide();
            line->deleteLater();
        }
        // Deletes the layout item only; the widget is not owned by it.
        delete item;
    }
    for (const Row &row : filteredRows()) {
        auto *line = new QWidget;
        // recordButton() finds the line by this name.
        line->setObjectName(row.id);
        auto *lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 2, 0, 2);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(new QLabel(row.title));
        texts->addWidget(caption(row.menu));
        lineLayout->addLayout(texts);
        lineLayout->addStretch();

        auto *record = new QPushButton;
        record->setObjectName(QStringLiteral("recordButton"));
        record->setMinimumWidth(150);
        record->setText(recordText(row.id));
        // The identifier is captured by value, because reload() replaces m_rows while the button
        // lives on.
        connect(record, &QPushButton::clicked, this, [this, id = row.id] { startRecording(id); });
        lineLayout->addWidget(record);
        // A second key has a button of its own, so that it is seen, recorded and reused alone.
        auto *second = new QPushButton;
        second->setObjectName(QStringLiteral("secondKeyButton"));
        second->setMinimumWidth(110);
        second->setToolTip(QStringLiteral("2つ目のキー"));
        second->setAccessibleName(QStringLiteral("2つ目のキー"));
        if (row.secondID) {
            second->setText(recordText(*row.secondID));
            connect(second, &QPushButton::clicked, this,
                    [this, id = *row.secondID] { startRecording(id); });
        } else {
            // Its place is kept, so that the buttons of every row stand in columns.
            QSizePolicy policy = second->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            second->setSizePolicy(policy);
            second->hide();
        }
        lineLayout->addWidget(second);

        QToolButton *reset
            = symbolButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("初期設定に戻す"));
        reset->setObjectName(QStringLiteral("resetButton"));
        connect(reset, &QToolButton::clicked, this, [this, id = row.id] { resetRow(id); });
        lineLayout->addWidget(reset);
        QToolButton *remove
            = symbolButton(QStringLiteral("xmark.circle"), QStringLiteral("ショートカットを外す"));
        remove->setObjectName(QStringLiteral("removeButton"));
        connect(remove, &QToolButton::clicked, this, [this, id = row.id] { removeShortcut(id); });
        lineLayout->addWidget(remove);
        m_listLayout->addWidget(line);
    }
    // Keeps a short list at the top instead of spreading its lines over the height.
    m_listLayout->addStretch();
}

// The text for one key, first or second: the prompt while that key is recorded, "なし" when it has
// no combo or the identifier is unknown, and the combo otherwise.
QString ShortcutSettingsView::recordText(const QString &id) const
{
    if (m_recordingID == id)
        return QStringLiteral("キーを押してください…");
    KeyCombo combo;
    for (const Row &row : m_rows) {
        if (row.id == id)
            combo = row.combo;
        else if (row.secondID == id)
            combo = row.second;
    }
    if (combo.key.isEmpty())
        return QStringLiteral("なし");
    return KeyEquivalent::displayText(combo.displayText());
}

void ShortcutSettingsView::showRecordText(const QString &id)
{
    if (QPushButton *button = recordButton(id))
        button->setText(recordText(id));
}

QPushButton *ShortcutSettingsView::recordButton(const QString &id) const
{
    // A first key's identifier names its line directly; a second key's has to be turned into its
    // row's identifier and the other button name.
    QString lineName = id;
    QString buttonName = QStringLiteral("recordButton");
    for (const Row &row : m_rows) {
        if (row.secondID == id) {
            lineName = row.id;
            buttonName = QStringLiteral("secondKeyButton");
        }
    }
    // The layout is searched rather than the children of m_list: lines waiting for deletion are
    // still children and may bear the same name.
    for (int i = 0; i < m_listLayout->count(); ++i) {
        QWidget *line = m_listLayout->itemAt(i)->widget();
        // The stretch at the end is a layout item without a widget.
        if (line && line->objectName() == lineName)
            return line->findChild<QPushButton *>(buttonName);
    }
    return nullptr;
}

void ShortcutSettingsView::showFooter()
{
    // The banner and the hint take turns, so this must run after each change of m_pendingConflict
    // or m_message that is to be seen.
    m_banner->setVisible(m_pendingConflict.has_value());
    m_hint->setVisible(!m_pendingConflict);
    if (m_pendingConflict) {
        const QString other = commandTitle(m_pendingConflict->other);
        m_bannerText->setText(KeyEquivalent::displayText(m_pendingConflict->combo.displayText())
                              + QStringLiteral(" は「")
                              + other + QStringLiteral("」で使われています。"));
    } else {
        m_hint->setText(m_message.isEmpty() ? kHint : m_message);
    }
}

void ShortcutSettingsView::startRecording(const QString &id)
{
    // Ends a recording under way on another button first, which gives that button its combo text
    // back.
    stopRecording();
    m_recordingID = id;
    m_message.clear();
    // Installed on the application, so the press is caught whichever widget has the focus.
    qApp->installEventFilter(this);
    m_monitoring = true;
    showRecordText(id);
    showFooter();
}

void ShortcutSettingsView::stopRecording()
{
    if (m_monitoring) {
        qApp->removeEventFilter(this);
        m_monitoring = false;
    }
    // The identifier is cleared before the button is rewritten; otherwise recordText() would still
    // answer with the prompt. Calling this with no recording running changes nothing.
    if (const std::optional<QString> id = std::exchange(m_recordingID, std::nullopt))
        showRecordText(*id);
}

// While recording, key events stop here, so the pressed key neither types into the filter field
// nor triggers a command; all other events pass.
bool ShortcutSettingsView::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_monitoring)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claimed for the focus widget, so no shortcut is looked for; the press itself follows
        // and is taken below.
        event->accept();
        return true;
    case QEvent::KeyPress:
        handlePress(*static_cast<QKeyEvent *>(event));
        return true;
    case QEvent::KeyRelease:
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void ShortcutSettingsView::handlePress(const QKeyEvent &event)
{
    if (!m_recordingID)
        return;
    switch (event.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return; // a modifier on its way to the key it modifies
    default:
        break;
    }
    // eventFilter() still swallows this press, so Escape ends the recording without also closing
    // the settings window.
    if (event.key() == Qt::Key_Escape) {
        stopRecording();
        return;
    }
    const std::optional<KeyCombo> combo = KeyCombo::from(event);
    // A press such as G or Shift+G is no shortcut: the message replaces the hint and the recording
    // goes on, waiting for another press.
    if (!combo) {
        m_message = QStringLiteral("Ctrl・Alt・Meta などの修飾キーと一緒に押してください。");
        showFooter();
        return;
    }
    // Copied first, as stopRecording() empties m_recordingID.
    const QString id = *m_recordingID;
    stopRecording();
    if (!combo->key.isEmpty()) {
        if (const std::optional<ShortcutStore::Holder> other
            = ShortcutStore::conflict(*combo, id, MenuModel::mainMenu())) {
            // One press may be written two ways (Ctrl+Shift+= is Ctrl++ on a US keyboard): the
            // press is named, and moved on replacing, as the command holding it writes it, so
            // that the banner and the menus call the key by one name.
            m_pendingConflict = Conflict{id, other->combo.key.isEmpty() ? *combo : other->combo,
                                         other->item, other->identifier};
            showFooter();
            return;
        }
    }
    // No other command holds the combo, so it is stored without asking.
    ShortcutStore::set(*combo, id);
    reload();
}

void ShortcutSettingsView::replaceConflicting()
{
    if (!m_pendingConflict)
        return;
    const Conflict conflict = *m_pendingConflict;
    // Only the key that holds the combo is taken away; the command keeps its other key.
    if (conflict.other && conflict.otherID)
        ShortcutStore::set(KeyCombo{}, *conflict.otherID);
    // Comes after the other command has lost the key, so that the two do not hold one combo at the
    // same time.
    ShortcutStore::set(conflict.combo, conflict.id);
    m_pendingConflict.reset();
    showFooter();
    reload();
}

// Nothing has to be undone: handlePress() stores nothing when it finds a conflict.
void ShortcutSettingsView::cancelConflict()
{
    m_pendingConflict.reset();
    showFooter();
}

// The identifiers a row's reset and remove buttons act on: both keys where there is a second one.
// An identifier that is no row's first key is returned alone.
QStringList ShortcutSettingsView::keysOfRow(const QString &id) const
{
    for (const Row &row : m_rows) {
        if (row.id == id)
            return row.secondID ? QStringList{id, *row.secondID} : QStringList{id};
    }
    return {id};
}

void ShortcutSettingsView::resetRow(const QString &id)
{
    // The overrides are taken out, not set to an empty combo: a stored empty combo means "no
    // shortcut", while a missing one leaves the default in force.
    QHash<QString, KeyCombo> overrides = ShortcutStore::overrides();
    for (const QString &key : keysOfRow(id))
        overrides.remove(key);
    ShortcutStore::setOverrides(overrides);
    // Has to come before reload(), which reads the combos back from the menu items.
    ShortcutStore::apply(MenuModel::mainMenu());
    reload();
}

void ShortcutSettingsView::removeShortcut(const QString &id)
{
    // Stores an empty combo for each key, which takes the default away too.
    for (const QString &key : keysOfRow(id))
        ShortcutStore::set(KeyCombo{}, key);
    reload();
}

void ShortcutSettingsView::resetAll()
{
    // An empty map drops every override at once, including those of rows the filter hides.
    ShortcutStore::setOverrides({});
    ShortcutStore::apply(MenuModel::mainMenu());
    reload();
}

void ShortcutSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Fills the list on first show, and picks up what changed in the menu while the view was
    // hidden.
    reload();
}

void ShortcutSettingsView::hideEvent(QHideEvent *event)
{
    // Without this the application-wide filter would go on swallowing key presses in other windows
    // after the settings window is closed or another tab is chosen.
    stopRecording();
    QWidget::hideEvent(event);
}

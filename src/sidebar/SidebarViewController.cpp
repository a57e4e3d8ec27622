#include "SidebarViewController.h"

#include "sidebar/ItemPresence.h"
#include "sidebar/SidebarModel.h"
#include "sidebar/SidebarNode.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarPrompts.h"
#include "sidebar/SidebarRowDelegate.h"
#include "sidebar/SidebarStore.h"
#include "sidebar/SidebarText.h"
#include "sidebar/SidebarTree.h"

#include "model/AppDefaults.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationHub.h"
#include "platform/SystemSymbol.h"
#include "tags/TagStore.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QHBoxLayout>
#include <QVBoxLayout>


#include <algorithm>

const QString SidebarViewController::collapsedKey = QStringLiteral("sidebarCollapsedTags");

SidebarViewController::SidebarViewController(SidebarStore *store, TagStore *tags,
                                             std::function<QUrl()> currentLocation,
                                             std::function<void(const QUrl &)> onSelect,
                                             QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_tags(tags)
    , m_currentLocation(std::move(currentLocation))
    , m_onSelect(std::move(onSelect))
    , m_tree(std::make_unique<SidebarTree>(store, tags))
{
    setObjectName(QStringLiteral("sidebar"));
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    const QStringList stored
        = AppDefaults::store()->stringArrayValue(collapsedKey).value_or(QStringList());
    m_collapsedIDs = QSet<QString>(stored.begin(), stored.end());

    m_model = new SidebarModel(store, tags, m_tree.get(), this);
    m_outline = new SidebarOutlineView(this);
    m_outline->setObjectName(QStringLiteral("sidebarOutline"));
    m_outline->setModel(m_model);
    m_outline->setHeaderHidden(true);
    // Top-level rows are the section headings, which are always open and have no arrow.
    m_outline->setRootIsDecorated(false);
    m_outline->setIndentation(12);
    m_outline->setExpandsOnDoubleClick(false);
    m_outline->setSelectionMode(QAbstractItemView::SingleSelection);
    m_outline->setFrameShape(QFrame::NoFrame);
    m_outline->setMouseTracking(true);
    m_outline->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_outline->viewport()->setAutoFillBackground(false);
    // The delegate draws the selection over the whole row in the theme's colours; the view's own
    // highlight of the indentation beside it would show as a second, square mark.
    QPalette outlinePalette = m_outline->palette();
    outlinePalette.setBrush(QPalette::Highlight, Qt::transparent);
    m_outline->setPalette(outlinePalette);
    m_outline->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_outline->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_delegate = new SidebarRowDelegate(m_outline);
    m_outline->setItemDelegate(m_delegate);
    // Presses from assistive technology act on a later turn, as a click's release does, so the
    // caller is answered before a menu opens; by then the row is found again by its id, and a
    // row that went or is no longer shown is not acted on.
    m_outline->onPressButton = [this](const QModelIndex &index,
                                      SidebarRowDelegate::Button button) {
        const QString id = index.data(SidebarModel::NodeIDRole).toString();
        QTimer::singleShot(0, this, [this, id, button] {
            for (const QPersistentModelIndex &row : m_outline->rowsShown()) {
                if (row.data(SidebarModel::NodeIDRole).toString() == id) {
                    pressButton(row, button);
                    return;
                }
            }
        });
    };
    m_outline->onPressRow = [this](const QModelIndex &index) { rowClicked(index); };
    m_outline->installEventFilter(this);
    m_outline->viewport()->installEventFilter(this);
    m_outline->viewport()->setAcceptDrops(true);
    m_dropIndicator = makeDropIndicator(m_outline->viewport());
    m_outline->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_outline, &QWidget::customContextMenuRequested, this,
            &SidebarViewController::showContextMenu);

    m_addButton = new QToolButton(this);
    m_addButton->setObjectName(QStringLiteral("sidebarAddButton"));
    m_addButton->setText(QStringLiteral("追加"));
    m_addButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addButton->setAutoRaise(true);
    m_addButton->setIconSize(QSize(12, 12));
    QFont small = m_addButton->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_addButton->setFont(small);
    m_addButton->setToolTip(
        QStringLiteral("サイドバーに足すものを選ぶ（タグ・セクション・お気に入りなど）"));
    m_addButton->setAccessibleName(QStringLiteral("サイドバーに追加"));
    connect(m_addButton, &QToolButton::clicked, this, &SidebarViewController::showAddMenu);

    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setFixedHeight(1);
    m_separator = separator;
    styleChrome();

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(14, 6, 10, 6);
    buttonRow->addWidget(m_addButton);
    buttonRow->addStretch(1);
    auto *separatorRow = new QHBoxLayout;
    separatorRow->setContentsMargins(10, 0, 10, 2);
    separatorRow->addWidget(separator);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addLayout(buttonRow);
    box->addLayout(separatorRow);
    box->addWidget(m_outline);

    connect(m_outline, &QTreeView::clicked, this, &SidebarViewController::rowClicked);
    connect(m_outline, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        // Section headings are always open, however the view was asked to close one.
        if (m_model->isHeader(m_model->node(index))) {
            m_outline->expand(index);
            return;
        }
        rememberExpansion(index, true);
    });
    connect(m_outline, &QTreeView::expanded, this,
            [this](const QModelIndex &index) { rememberExpansion(index, false); });

    NotificationHub *hub = NotificationHub::shared();
    connect(hub, &NotificationHub::tovrelTagsChanged, this, [this] { reload(); });
    // The tags' counts follow their items on disk.
    connect(tags, &TagStore::presenceChanged, this, &SidebarViewController::scheduleReload);
    connect(hub, &NotificationHub::tovrelThemeChanged, this, [this] {
        styleChrome();
        // The accent and the symbols' colours are in what every row shows.
        m_tree->invalidate();
        reload();
    });
    // Whether folders take their tag's colour.
    connect(hub, &NotificationHub::tovrelDisplayPreferencesChanged, this, [this] {
        m_tree->invalidate();
        scheduleReload();
    });
    for (auto change : {&SidebarStore::sectionsChanged, &SidebarStore::hiddenSectionsChanged,
                        &SidebarStore::favoritesChanged, &SidebarStore::customSectionsChanged,
                        &SidebarStore::volumesChanged})
        connect(store, change, this, &SidebarViewController::scheduleReload);
    // A tag section's files, and whether an entry is a folder, are known once asked.
    connect(store->presence(), &ItemPresence::changed, this,
            &SidebarViewController::scheduleReload);

    m_lastLocation = m_currentLocation ? m_currentLocation() : QUrl();
    reload();
}

SidebarViewController::~SidebarViewController() = default;

void SidebarViewController::activeLocationChanged()
{
    const QUrl location = m_currentLocation ? m_currentLocation() : QUrl();
    // A navigation to the folder already shown changes nothing, so a clicked file's row stays
    // selected while its folder is shown.
    if (location == m_lastLocation)
        return;
    m_lastLocation = location;
    scheduleReload();
}

void SidebarViewController::styleChrome()
{
    // From the application's palette: the widgets' own follow it only once its change has been
    // delivered to them, after the theme's notification.
    const QPalette palette = QGuiApplication::palette();
    QColor secondary = palette.color(QPalette::ButtonText);
    secondary.setAlphaF(0.6f);
    QPalette buttonPalette = m_addButton->palette();
    buttonPalette.setColor(QPalette::ButtonText, secondary);
    m_addButton->setPalette(buttonPalette);
    m_addButton->setIcon(
        SidebarModel::tinted(SystemSymbol(QStringLiteral("plus"), QString()).icon(), secondary));
    QColor line = palette.color(QPalette::WindowText);
    line.setAlphaF(0.15f);
    QPalette lines = m_separator->palette();
    lines.setColor(QPalette::WindowText, line);
    m_separator->setPalette(lines);
}

void SidebarViewController::scheduleReload()
{
    if (m_reloadScheduled)
        return;
    m_reloadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_reloadScheduled)
            reload();
    });
}

void SidebarViewController::reload()
{
    m_reloadScheduled = false;
    const QList<SidebarNode *> roots = m_tree->buildTree();
    m_model->setRoots(roots);
    m_isRestoringExpansion = true;
    for (SidebarNode *node : m_tree->rowsToExpand(roots, m_collapsedIDs))
        m_outline->expand(m_model->indexOf(node));
    m_isRestoringExpansion = false;
    syncSelection();
}

void SidebarViewController::syncSelection()
{
    const QUrl current = m_currentLocation ? m_currentLocation() : QUrl();
    std::optional<QUuid> wantedTag;
    if (current.scheme() == QLatin1String("tovrel-tag")) {
        const QString last = current.path().section(u'/', -1, -1, QString::SectionSkipEmpty);
        wantedTag = SidebarText::uuidFromText(last);
        if (!wantedTag)
            wantedTag = QUuid(); // a tag view whose id cannot be read matches nothing
    }
    const QString path = current.path();
    const QString wanted = SidebarText::composed(path);
    const auto samePath = [&](const QUrl &url) { return SidebarText::same(url.path(), path); };
    // A tag section may list thousands of files: each one's precomposed path is kept with its
    // row, whose id (and so whose file) never changes.
    const auto sameTaggedPath = [&](const SidebarNode *node, const QUrl &url) {
        auto known = m_composedPaths.constFind(node);
        if (known == m_composedPaths.cend())
            known = m_composedPaths.insert(node, SidebarText::composed(url.path()));
        return *known == wanted;
    };
    const auto matches = [&](const SidebarNode *node) {
        if (const auto *placed = node->as<SidebarNode::Placed>()) {
            if (placed->item.isSubsection())
                return false;
            if (wantedTag)
                return placed->item.tagID == wantedTag;
            return !placed->item.tagID && samePath(placed->item.url);
        }
        if (const auto *tag = node->as<SidebarNode::TagRow>())
            return wantedTag && *wantedTag == tag->tag.id;
        if (const auto *volume = node->as<SidebarNode::Volume>())
            return !wantedTag && samePath(volume->item.url);
        if (const auto *tagged = node->as<SidebarNode::TaggedFile>())
            return !wantedTag && sameTaggedPath(node, tagged->url);
        return false;
    };
    const std::function<const SidebarNode *(const QList<SidebarNode *> &)> find
        = [&](const QList<SidebarNode *> &nodes) -> const SidebarNode * {
        for (const SidebarNode *node : nodes) {
            if (matches(node))
                return node;
            if (const SidebarNode *below = find(node->children()))
                return below;
        }
        return nullptr;
    };
    const SidebarNode *found = current.isEmpty() ? nullptr : find(m_model->roots());
    bool shown = found != nullptr;
    // A row hidden inside a collapsed row is not shown, and no later row stands in for it.
    for (const SidebarNode *up = found ? m_model->parentOf(found) : nullptr; up && shown;
         up = m_model->parentOf(up))
        shown = m_outline->isExpanded(m_model->indexOf(up));
    if (shown)
        m_outline->setCurrentIndex(m_model->indexOf(found));
    else
        m_outline->selectionModel()->clear();
}

void SidebarViewController::rowClicked(const QModelIndex &index)
{
    const SidebarNode *node = m_model->node(index);
    if (!node)
        return;
    if (m_model->isSubsection(node)) {
        m_outline->setExpanded(index, !m_outline->isExpanded(index));
        return;
    }
    open(node);
}

std::optional<QUrl> SidebarViewController::locationOf(const SidebarNode *node) const
{
    if (!node)
        return std::nullopt;
    if (const auto *placed = node->as<SidebarNode::Placed>())
        return placed->item.url;
    if (const auto *tag = node->as<SidebarNode::TagRow>())
        return SidebarText::tagURL(tag->tag.id);
    if (const auto *volume = node->as<SidebarNode::Volume>())
        return volume->item.url;
    if (const auto *tagged = node->as<SidebarNode::TaggedFile>())
        return tagged->url;
    return std::nullopt;
}

void SidebarViewController::open(const SidebarNode *node)
{
    if (!node || !m_onSelect)
        return;
    // The handler may navigate and so rebuild this sidebar: `node` is not read after it.
    if (const std::optional<QUrl> target = locationOf(node))
        m_onSelect(*target);
}

void SidebarViewController::rememberExpansion(const QModelIndex &index, bool collapsed)
{
    if (m_isRestoringExpansion)
        return;
    const SidebarNode *node = m_model->node(index);
    if (!m_model->isCollapsible(node))
        return;
    if (collapsed)
        m_collapsedIDs.insert(node->id());
    else
        m_collapsedIDs.remove(node->id());
    QStringList sorted(m_collapsedIDs.begin(), m_collapsedIDs.end());
    std::sort(sorted.begin(), sorted.end());
    AppDefaults::store()->setValue(collapsedKey, sorted);
}

void SidebarViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_store->refreshMissing();
}

void SidebarViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A collapsed sidebar stays visible at no width; opened again, it comes on screen.
    if (event->oldSize().width() == 0 && width() > 0 && isVisible())
        m_store->refreshMissing();
}

bool SidebarViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_outline && event->type() == QEvent::KeyPress && !m_isForwardingKey)
        return handleOutlineKey(static_cast<QKeyEvent *>(event));
    if (watched == m_outline->viewport() && handleDragEvent(event))
        return true;
    if (watched == m_outline->viewport() && event->type() == QEvent::ToolTip) {
        // Over a button the tip is the button's, for as long as the pointer stays on it.
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = m_outline->indexAt(help->pos());
        const SidebarRowDelegate::Button button = m_delegate->buttonAt(index, help->pos());
        if (button != SidebarRowDelegate::Button::none) {
            QToolTip::showText(help->globalPos(), m_delegate->toolTip(index, button),
                               m_outline->viewport(),
                               m_delegate->buttonRect(index, button).adjusted(-2, -3, 2, 3));
            return true;
        }
    }
    if (watched == m_outline->viewport() && event->type() == QEvent::Resize
        && static_cast<QResizeEvent *>(event)->size().width()
            != static_cast<QResizeEvent *>(event)->oldSize().width()) {
        // Rows that wrap their text take the height the new width gives them.
        m_outline->doItemsLayout();
    }
    // A right-click only opens the row's menu: the highlight stays on the active pane's row.
    if (watched == m_outline->viewport()
        && (event->type() == QEvent::MouseButtonPress
            || event->type() == QEvent::MouseButtonRelease
            || event->type() == QEvent::MouseButtonDblClick)
        && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)
        return true;
    // A middle click opens the row in a new tab, as it opens a folder of the pane; the highlight
    // stays too, so the sidebar never names a place the pane does not show.
    if (watched == m_outline->viewport()
        && (event->type() == QEvent::MouseButtonPress
            || event->type() == QEvent::MouseButtonRelease
            || event->type() == QEvent::MouseButtonDblClick)
        && static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton) {
        const QPoint point = static_cast<QMouseEvent *>(event)->position().toPoint();
        const SidebarNode *node = m_model->node(m_outline->indexAt(point));
        const QString id = node ? node->id() : QString();
        if (event->type() != QEvent::MouseButtonRelease) {
            m_middlePressedRowID = id;
        } else if (!id.isEmpty() && std::exchange(m_middlePressedRowID, QString()) == id
                   && m_openInNewTab) {
            if (const std::optional<QUrl> target = locationOf(node))
                m_openInNewTab(*target);
        }
        return true;
    }
    if (watched == m_outline->viewport() && event->type() == QEvent::MouseMove) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->buttons().testFlag(Qt::LeftButton) && !m_pressedRowID.isEmpty()
            && (mouse->position().toPoint() - m_pressPoint).manhattanLength()
                >= QApplication::startDragDistance()) {
            const QString id = std::exchange(m_pressedRowID, QString());
            const SidebarNode *node = m_model->node(m_outline->indexAt(m_pressPoint));
            if (node && node->id() == id)
                startDrag(node);
            return true;
        }
    }
    if (watched == m_outline->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        m_pressPoint = mouse->position().toPoint();
        const SidebarNode *node = m_model->node(m_outline->indexAt(m_pressPoint));
        m_pressedRowID = mouse->button() == Qt::LeftButton && node ? node->id() : QString();
    }
    if (watched == m_outline->viewport()
        && (event->type() == QEvent::MouseButtonPress
            || event->type() == QEvent::MouseButtonRelease
            || event->type() == QEvent::MouseButtonDblClick)) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint point = mouse->position().toPoint();
        const QModelIndex index = m_outline->indexAt(point);
        if (mouse->button() == Qt::LeftButton
            && m_delegate->buttonAt(index, point) != SidebarRowDelegate::Button::none) {
            // The press and the release both stop here, so a button never selects, opens or
            // toggles its row; the button acts on the release.
            if (event->type() == QEvent::MouseButtonRelease)
                pressButton(index, m_delegate->buttonAt(index, point));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool SidebarViewController::handleOutlineKey(QKeyEvent *event)
{
    const QModelIndex current = m_outline->currentIndex();
    const SidebarNode *node = m_model->node(current);
    const Qt::KeyboardModifiers modifiers
        = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !modifiers) {
        // As a click on the row does.
        if (node)
            rowClicked(current);
        return true;
    }
    // Keys that move the highlight (arrows, pages, typing a name) open the row they reach, so the
    // highlight never names a place the pane does not show. Other keys go their usual way.
    static const QSet<int> moves{Qt::Key_Up,   Qt::Key_Down,   Qt::Key_Left,     Qt::Key_Right,
                                 Qt::Key_Home, Qt::Key_End,    Qt::Key_PageUp, Qt::Key_PageDown};
    const bool typesName = !modifiers && !event->text().isEmpty() && event->text().at(0).isPrint();
    if (!moves.contains(event->key()) && !typesName)
        return false;
    const QString before = node ? node->id() : QString();
    m_isForwardingKey = true;
    QCoreApplication::sendEvent(m_outline, event);
    m_isForwardingKey = false;
    event->accept();
    const SidebarNode *reached = m_model->node(m_outline->currentIndex());
    if (reached && reached->id() != before)
        open(reached);
    return true;
}

bool SidebarViewController::pressButton(const QModelIndex &index,
                                        SidebarRowDelegate::Button button)
{
    const SidebarNode *node = m_model->node(index);
    if (!node || !m_outline->buttons(index).contains(button))
        return false;
    const QRect rect = m_delegate->buttonRect(index, button);
    // Copies: what a button does may rebuild the outline, which `node` may not outlive.
    switch (button) {
    case SidebarRowDelegate::Button::none:
        return false;
    case SidebarRowDelegate::Button::add:
        SidebarPrompts::createTag(std::nullopt, m_tags, std::nullopt, m_store);
        return true;
    case SidebarRowDelegate::Button::more: {
        std::optional<SidebarSection> section;
        if (const std::optional<QUuid> sub = m_tree->subsectionID(node))
            section = SidebarSection::custom(*sub);
        else if (const auto *heading = node->as<SidebarNode::Section>())
            section = heading->section;
        if (section)
            showSectionMenu(*section, rect);
        return true;
    }
    case SidebarRowDelegate::Button::eject:
        if (const auto *volume = node->as<SidebarNode::Volume>())
            ejectVolume(volume->item);
        return true;
    }
    return false;
}

void SidebarViewController::ejectVolume(const SidebarItem &volume)
{
    SidebarPrompts::eject(volume, m_store);
}

void SidebarViewController::showContextMenu(const QPoint &position)
{
    QMenu menu(this);
    menu.setToolTipsVisible(true);
    const SidebarNode *node = m_model->node(m_outline->indexAt(position));
    fillContextMenu(&menu, node);
    // A row without items (a hint, a volume that cannot be ejected) opens nothing.
    if (menu.isEmpty())
        return;
    // The row the menu is about is ringed while it is open; the highlight stays where it is.
    m_delegate->setMenuRowID(node ? node->id() : QString());
    m_outline->viewport()->update();
    QPointer<SidebarViewController> alive(this);
    menu.exec(m_outline->viewport()->mapToGlobal(position));
    if (!alive)
        return;
    m_delegate->setMenuRowID({});
    m_outline->viewport()->update();
    syncSelection();
}

void SidebarViewController::showSectionMenu(const SidebarSection &section, const QRect &button)
{
    QMenu menu(this);
    menu.setToolTipsVisible(true);
    sectionMenu(&menu, section);
    menu.exec(m_outline->viewport()->mapToGlobal(button.bottomLeft() + QPoint(0, 1 + 2)));
}

void SidebarViewController::showAddMenu()
{
    std::unique_ptr<QMenu> menu(makeAddMenu(this));
    menu->exec(m_addButton->mapToGlobal(m_addButton->rect().bottomLeft() + QPoint(0, 1 + 4)));
}

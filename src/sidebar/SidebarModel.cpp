/*
 * Turns the node tree into a Qt item model and works out what each row shows. setRoots() is the
 * way in: it compares the new rows with those shown and, on a change, resets the model and fills
 * m_parents and m_rows, from which parent() and indexOf() answer without a search. data() takes a
 * row's cell through shown(), which calls cell() on the first request and keeps the result in
 * m_shown until setRoots() clears it. Icons are drawn later still, at the first request for the
 * decoration.
 */
#include "SidebarModel.h"

#include "sidebar/ItemPresence.h"
#include "sidebar/SidebarNode.h"
#include "sidebar/SidebarStore.h"
#include "sidebar/SidebarText.h"
#include "sidebar/SidebarTree.h"

#include "model/ColorText.h"
#include "model/Theme.h"
#include "platform/FileSystem.h"
#include "platform/SystemSymbol.h"
#include "tags/TagStore.h"

#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>

namespace
{

const QString deletedTagName = QStringLiteral("（削除されたタグ）");
const QString grey = QStringLiteral("#8E8E93");

QColor accent()
{
    return Theme::shared()->accentColor();
}

} // namespace

SidebarModel::SidebarModel(SidebarStore *store, TagStore *tags, const SidebarTree *tree,
                           QObject *parent)
    : QAbstractItemModel(parent)
    , m_store(store)
    , m_tags(tags)
    , m_tree(tree)
{
}

// Walks the tree depth first with a stack instead of recursion. Children are pushed in reverse so
// that the first is popped first: with roots A and B, and a1 under A, all three having children,
// the result lists A, a1, B. The child lists are copied, because a node is updated in place and
// would otherwise show its new children on both sides of the comparison in setRoots().
SidebarModel::Outline SidebarModel::outline(const QList<SidebarNode *> &roots)
{
    Outline rows;
    QList<const SidebarNode *> pending(roots.crbegin(), roots.crend());
    while (!pending.isEmpty()) {
        const SidebarNode *node = pending.takeLast();
        const QList<SidebarNode *> &children = node->children();
        if (children.isEmpty())
            continue;
        rows.emplace_back(node, children);
        for (auto child = children.crbegin(); child != children.crend(); ++child) {
            if (!(*child)->children().isEmpty())
                pending.append(*child);
        }
    }
    return rows;
}

void SidebarModel::setRoots(const QList<SidebarNode *> &roots)
{
    // A tag section's thousands of rows come back as the very list shown, which compares at once.
    Outline shape = outline(roots);
    // Equal pointers do not prove equal contents, since a node keeps its object when update()
    // replaces its kind; that is why the revision is compared too. m_revision is empty before the
    // first call, so that call resets the model even for an empty list.
    if (m_revision == m_tree->revision() && roots == m_roots && shape == m_outline)
        return;
    beginResetModel();
    // Cells and icons go inside the reset, before the view reads the new rows at endResetModel().
    m_shown.clear();
    m_roots = roots;
    m_outline = std::move(shape);
    m_revision = m_tree->revision();
    // About as many rows as last time: room made at once, not grown step by step.
    const qsizetype previous = m_rows.size();
    m_parents.clear();
    m_rows.clear();
    m_parents.reserve(previous);
    m_rows.reserve(previous);
    QList<SidebarNode *> pending = roots;
    for (int row = 0; row < roots.size(); ++row)
        m_rows.insert(roots[row], row);
    // Ids are unique within one build, so every node stands in one place.
    while (!pending.isEmpty()) {
        SidebarNode *node = pending.takeLast();
        const QList<SidebarNode *> &children = node->children();
        for (int row = 0; row < children.size(); ++row) {
            m_parents.insert(children[row], node);
            m_rows.insert(children[row], row);
            pending.append(children[row]);
        }
    }
    endResetModel();
}

SidebarNode *SidebarModel::node(const QModelIndex &index) const
{
    // The model test guards the cast: another model's internal pointer need not be a SidebarNode.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<SidebarNode *>(index.internalPointer());
}

QModelIndex SidebarModel::indexOf(const SidebarNode *node) const
{
    // The pointer serves only as a key and is not read, so a node that has left the outline, or
    // null, gives an invalid index.
    const auto row = m_rows.constFind(node);
    if (row == m_rows.cend())
        return {};
    return createIndex(*row, 0, const_cast<SidebarNode *>(node));
}

SidebarNode *SidebarModel::parentOf(const SidebarNode *node) const
{
    return m_parents.value(node);
}

bool SidebarModel::isHeader(const SidebarNode *node) const
{
    return node && node->isSection() && !isSubsection(node);
}

bool SidebarModel::isSubsection(const SidebarNode *node) const
{
    return node && m_tree->subsectionID(node).has_value();
}

bool SidebarModel::isCollapsible(const SidebarNode *node) const
{
    return node && (node->as<SidebarNode::TagRow>() || isSubsection(node));
}

bool SidebarModel::isSelectable(const SidebarNode *node) const
{
    return node && !node->isSection() && !node->as<SidebarNode::Hint>();
}

bool SidebarModel::isDirectory(const QString &path) const
{
    ItemPresence *presence = m_store->presence();
    if (const std::optional<ItemPresence::Facts> facts = presence->facts(path))
        return facts->isDirectory;
    // Asked in the background; the answer rebuilds the sidebar.
    presence->check(path);
    return false;
}

// The order of the branches matters. A subsection is caught first because its node can also be a
// Section, which the next branch would show as a heading; a node that fits no branch yields the
// default cell.
SidebarModel::Cell SidebarModel::cell(const SidebarNode *node) const
{
    Cell cell;
    if (!node)
        return cell;
    const auto countOf = [this](const QUuid &tagID) {
        return QString::number(m_tree->itemCount(tagID));
    };
    const auto folderColor = [this](const QUrl &url) -> std::optional<QColor> {
        if (const std::optional<QString> color = m_tags->folderColor(url))
            return colorFromHex(*color);
        return std::nullopt;
    };
    const auto pathOf = [](const QUrl &url) { return url.toLocalFile(); };

    if (const std::optional<QUuid> subsection = m_tree->subsectionID(node)) {
        const std::optional<CustomSidebarSection> section = m_store->customSection(*subsection);
        cell.name = section ? section->name : QStringLiteral("セクション");
        cell.symbol = QStringLiteral("rectangle.stack");
        // Set but invalid, which differs from no tint at all: icon() leaves the symbol uncoloured,
        // while SymbolRole still reports its name because a tint is present.
        cell.tint = QColor(); // the secondary text colour, chosen by the delegate
        cell.hasMoreButton = true;
        cell.toolTip = QStringLiteral("サブセクション「") + m_store->displayPath(*subsection)
            + QStringLiteral("」。中へタグ・フォルダ・ファイルをドラッグできます");
        return cell;
    }
    if (const auto *section = node->as<SidebarNode::Section>()) {
        cell.isHeader = true;
        cell.showsIcon = false;
        cell.name = section->section.title(*m_tags, *m_store);
        cell.hasMoreButton = true;
        cell.hasAddButton = section->section.kind() == SidebarSection::Kind::tags;
        if (section->section.kind() == SidebarSection::Kind::tag) {
            const std::optional<Tag> tag = m_tags->tag(section->section.uuid());
            // A heading draws no icon, so this dot reaches the view through DotColorRole. A tag
            // the store no longer knows gets the grey.
            cell.dot = colorFromHex(tag ? tag->color : grey);
        }
        return cell;
    }
    if (const auto *row = node->as<SidebarNode::TagRow>()) {
        cell.name = row->tag.leafName();
        cell.dot = colorFromHex(row->tag.color);
        cell.count = countOf(row->tag.id);
        cell.toolTip = row->tag.name;
        return cell;
    }
    if (const auto *volume = node->as<SidebarNode::Volume>()) {
        cell.name = volume->item.name;
        cell.symbol = volume->item.symbol;
        cell.tint = accent();
        cell.isEjectable = volume->item.isEjectable;
        cell.toolTip = pathOf(volume->item.url);
        return cell;
    }
    if (const auto *tagged = node->as<SidebarNode::TaggedFile>()) {
        const QString path = pathOf(tagged->url);
        cell.name = FileSystem::displayName(FileSystem::lastComponent(tagged->url));
        cell.toolTip = path;
        if (isDirectory(path)) {
            cell.symbol = QStringLiteral("folder.fill");
            cell.tint = folderColor(tagged->url).value_or(accent());
        } else {
            cell.workspaceIconPath = path;
        }
        return cell;
    }
    if (const auto *hint = node->as<SidebarNode::Hint>()) {
        cell.name = hint->text;
        cell.isSecondary = true;
        cell.isSmall = true;
        cell.wraps = true;
        cell.showsIcon = false;
        return cell;
    }
    const auto *placed = node->as<SidebarNode::Placed>();
    if (!placed)
        return cell;
    const SidebarItem &item = placed->item;
    if (item.tagID) {
        const std::optional<Tag> tag = m_tags->tag(*item.tagID);
        // A custom name wins even when the tag is gone: the row then keeps that name but turns
        // secondary and grey, with no count or tool tip.
        cell.name = item.customName ? *item.customName
                                    : (tag ? tag->leafName() : deletedTagName);
        cell.isSecondary = !tag;
        cell.symbol = QStringLiteral("tag.fill");
        cell.tint = colorFromHex(tag ? tag->color : grey);
        if (tag) {
            cell.count = countOf(tag->id);
            cell.toolTip = tag->name;
        }
        return cell;
    }
    cell.name = item.name;
    const QString path = pathOf(item.url);
    if (item.url.isLocalFile())
        cell.toolTip = path;
    // Tested before isDirectory(), so a missing item starts no presence check and never gets a
    // file type icon.
    if (item.isMissing) {
        cell.isSecondary = true;
        cell.symbol = QStringLiteral("exclamationmark.triangle");
        cell.tint = folderColor(item.url).value_or(accent());
    } else if (isDirectory(path)) {
        const std::optional<QColor> color = folderColor(item.url);
        // Only the plain folder symbol is swapped for the filled one when the folder has a colour;
        // another symbol keeps its shape and takes the colour as its tint.
        cell.symbol = color && item.symbol == QLatin1String("folder") ? QStringLiteral("folder.fill")
                                                                      : item.symbol;
        cell.tint = color.value_or(accent());
    } else {
        cell.workspaceIconPath = path;
    }
    return cell;
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex &parent) const
{
    // Column 0 is the only one ever created, here and in indexOf(), so the methods that take a
    // parent need not look at its column.
    if (column != 0 || row < 0)
        return {};
    const QList<SidebarNode *> &rows = parent.isValid() ? node(parent)->children() : m_roots;
    if (row >= rows.size())
        return {};
    return createIndex(row, 0, rows[row]);
}

QModelIndex SidebarModel::parent(const QModelIndex &child) const
{
    // A root has no entry in m_parents; the null this gives is not in m_rows either, so the result
    // is the invalid index that Qt expects for a top row.
    return indexOf(parentOf(node(child)));
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_roots.size());
    const SidebarNode *owner = node(parent);
    return owner ? int(owner->children().size()) : 0;
}

int SidebarModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool SidebarModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

const SidebarModel::Shown &SidebarModel::shown(const SidebarNode *node) const
{
    // The result refers into the hash, and an insertion for another row may move it, so it has to
    // be used before shown() is called again.
    auto found = m_shown.find(node);
    if (found == m_shown.end())
        found = m_shown.insert(node, Shown{cell(node), {}, false});
    return *found;
}

// The first match decides: nothing for a heading or a row without an icon, then the tag dot, then
// the file's type icon, then the symbol, tinted if its tint is a valid colour.
QIcon SidebarModel::icon(const Cell &cell)
{
    if (!cell.showsIcon || cell.isHeader)
        return {};
    if (cell.dot)
        return dot(*cell.dot, 10);
    if (!cell.workspaceIconPath.isEmpty()) {
        // By name only: the type is never read from the file on this thread.
        static QMimeDatabase database;
        const QMimeType type
            = database.mimeTypeForFile(cell.workspaceIconPath, QMimeDatabase::MatchExtension);
        const QIcon themed
            = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        // Without an icon theme that knows the type, a plain document.
        return themed.isNull() ? SystemSymbol(QStringLiteral("doc"), QString()).icon() : themed;
    }
    const QIcon symbol = SystemSymbol(cell.symbol, QString()).icon();
    if (cell.tint && cell.tint->isValid())
        return tinted(symbol, *cell.tint);
    return symbol;
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    const SidebarNode *row = node(index);
    if (!row)
        return {};
    // This role and the next are answered without a cell, so asking for them starts no presence
    // check.
    if (role == NodeIDRole)
        return row->id();
    if (role == HighlightsOnHoverRole)
        return !isHeader(row) && !row->as<SidebarNode::Hint>();
    // Worked out once per rebuild: the view asks for every role of a row each time it paints it.
    const Shown &shown = this->shown(row);
    const Cell &cell = shown.cell;
    switch (role) {
    case Qt::DisplayRole:
        return cell.name;
    case Qt::ToolTipRole:
        return cell.toolTip.isEmpty() ? QVariant() : QVariant(cell.toolTip);
    case Qt::DecorationRole:
        // Only the decoration needs the icon, so it is drawn on the first request for it. shown()
        // has already made the entry, so m_shown[row] finds it rather than inserting, and the
        // references shown and cell stay good.
        if (!shown.hasIcon) {
            Shown &made = m_shown[row];
            made.icon = icon(cell);
            made.hasIcon = true;
            return made.icon;
        }
        return shown.icon;
    case HeaderRole:
        return cell.isHeader;
    case CountRole:
        return cell.count.value_or(QString());
    case EjectableRole:
        return cell.isEjectable;
    case MoreButtonRole:
        return cell.hasMoreButton;
    case AddButtonRole:
        return cell.hasAddButton;
    case DotColorRole:
        return cell.isHeader && cell.dot ? QVariant(*cell.dot) : QVariant();
    case SecondaryRole:
        return cell.isSecondary;
    case SmallFontRole:
        return cell.isSmall;
    case WrapsRole:
        return cell.wraps;
    case ShowsIconRole:
        return cell.showsIcon && !cell.isHeader;
    case SymbolRole:
        return cell.showsIcon && !cell.dot && cell.workspaceIconPath.isEmpty() && cell.tint
            ? cell.symbol
            : QString();
    default:
        return {};
    }
}

QVariant SidebarModel::headerData(int, Qt::Orientation, int) const
{
    return {};
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex &index) const
{
    const SidebarNode *row = node(index);
    if (!row)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled;
    if (isSelectable(row))
        result |= Qt::ItemIsSelectable;
    return result;
}

QIcon SidebarModel::tinted(const QIcon &icon, const QColor &color)
{
    QIcon result;
    for (const int side : {16, 32}) {
        QPixmap pixmap = icon.pixmap(side, side);
        if (pixmap.isNull())
            continue;
        QPainter painter(&pixmap);
        // SourceIn keeps the alpha of what is already there and replaces its colour, so the fill
        // takes the symbol's shape.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result.isNull() ? icon : result;
}

QIcon SidebarModel::dot(const QColor &color, int size, qreal inset)
{
    QIcon result;
    // The icon gets a single and a double size. With size 10 and inset 0.5, the first pixmap is 10
    // pixels wide with a circle of 9, the second 20 with a circle of 18, since the inset is scaled
    // too.
    for (const int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const qreal margin = inset * scale;
        painter.drawEllipse(QRectF(pixmap.rect()).adjusted(margin, margin, -margin, -margin));
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

#include "InfoView.h"

#include "model/ColorText.h"
#include "model/FileTransfer.h"
#include "model/PathCopier.h"
#include "platform/DirectoryWatcher.h"
#include "platform/DisplayFormat.h"
#include "platform/FileBookmark.h"
#include "platform/FileKinds.h"
#include "platform/FileSystem.h"
#include "platform/ThreadPools.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileIconProvider>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace
{

constexpr int iconSide = 56;
// Seconds the watch of the item's folder gathers changes before the next look.
constexpr double watchLatency = 0.3;

QMutex &folderTotalsMutex()
{
    static QMutex mutex;
    return mutex;
}

InfoView::FolderTotalsFunction &folderTotalsOverride()
{
    static InfoView::FolderTotalsFunction function;
    return function;
}

InfoView::FolderTotalsFunction folderTotalsFunction()
{
    QMutexLocker locker(&folderTotalsMutex());
    if (folderTotalsOverride())
        return folderTotalsOverride();
    return &InfoView::readFolderTotals;
}

// Secondary texts (the kind, the names of the details, the path) in a quieter colour that still
// reads on the panel: the palette's colour for disabled text is not made for reading, and on some
// palettes it hardly stands off the background.
const char secondaryProperty[] = "tovrelSecondaryText";

void colourSecondary(QWidget *widget, const QPalette &panel)
{
    const QColor colour = secondaryTextColor(panel.color(QPalette::Active, QPalette::WindowText),
                                             panel.color(QPalette::Active, QPalette::Window));
    QPalette palette = widget->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::Text, colour);
    }
    widget->setPalette(palette);
}

void setSecondary(QWidget *widget, const QPalette &panel)
{
    widget->setProperty(secondaryProperty, true);
    colourSecondary(widget, panel);
}

QLabel *selectableLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A value of the details grid: selectable plain text that wraps within its column, between
// words where it can and anywhere else (a path or a link destination without spaces), and whose
// height follows its width, so that its row grows with it and no line is cut off.
class ValueText final : public QTextEdit
{
public:
    ValueText(const QString &text, QWidget *parent)
        : QTextEdit(parent)
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setContextMenuPolicy(Qt::DefaultContextMenu);
        document()->setDocumentMargin(0);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        setPalette(palette);
        setPlainText(text);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        const std::unique_ptr<QTextDocument> copy(document()->clone());
        copy->setDefaultFont(font());
        copy->setTextWidth(width);
        return int(std::ceil(copy->size().height()));
    }

    QSize sizeHint() const override
    {
        const std::unique_ptr<QTextDocument> copy(document()->clone());
        copy->setDefaultFont(font());
        const int width = int(std::ceil(copy->idealWidth()));
        return QSize(width, heightForWidth(width));
    }

    QSize minimumSizeHint() const override
    {
        return QSize(fontMetrics().averageCharWidth() * 4, fontMetrics().lineSpacing());
    }
};

// Decided from the name and the item's own type, as the panes do: asking the file's content
// would read it on the main thread.
QIcon itemIcon(const QString &name, const InfoView::Details &details)
{
    const bool folder = details.values
        && (details.values->isDirectory
            || (details.values->isSymbolicLink && details.values->targetIsDirectory));
    QIcon icon;
    if (folder) {
        icon = QIcon::fromTheme(QStringLiteral("folder"));
        if (icon.isNull())
            icon = QFileIconProvider().icon(QAbstractFileIconProvider::Folder);
        return icon;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForName(FileKinds::mimeTypeForFileName(name));
    icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    return icon;
}

} // namespace

InfoView::InfoView(const QUrl &url, QWidget *parent)
    : QWidget(parent)
    , m_url(url)
    , m_path(pathOf(url))
{
    setFixedWidth(width);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(iconSide, iconSide);
    header->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_name = selectableLabel(displayName(m_path), this);
    QFont headline = m_name->font();
    headline.setBold(true);
    m_name->setFont(headline);
    m_name->setWordWrap(true);
    m_kind = new QLabel(this);
    m_kind->setTextFormat(Qt::PlainText);
    setSecondary(m_kind, palette());
    m_notice = new QLabel(goneText(), this);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->hide();
    titles->addWidget(m_name);
    titles->addWidget(m_kind);
    titles->addWidget(m_notice);
    header->addLayout(titles, 1);
    stack->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    m_grid = new QWidget(this); // the details grid, made by rebuild()
    stack->addWidget(m_grid);

    auto *footer = new QHBoxLayout;
    // The whole path, on as many lines as it takes: the panel grows (and then scrolls) with it.
    m_pathLabel = new ValueText(FileSystem::displayName(m_path), this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(11);
    m_pathLabel->setFont(mono);
    setSecondary(m_pathLabel, palette());
    footer->addWidget(m_pathLabel, 1);
    m_copyButton = new QPushButton(QStringLiteral("パスをコピー"), this);
    connect(m_copyButton, &QPushButton::clicked, this, &InfoView::copyPath);
    footer->addWidget(m_copyButton, 0, Qt::AlignVCenter);
    stack->addLayout(footer);

    rebuild();
}

InfoView::~InfoView() = default;

QSize InfoView::minimumSizeHint() const
{
    return {width, heightForWidth(width)};
}

QSize InfoView::sizeHint() const
{
    return minimumSizeHint();
}

QString InfoView::nameText() const
{
    return m_name->text();
}

QString InfoView::kindText() const
{
    return m_kind->text();
}

QString InfoView::pathText() const
{
    return m_pathLabel->toPlainText();
}

QString InfoView::noticeText() const
{
    return m_notice->isHidden() ? QString() : m_notice->text();
}

QString InfoView::goneText()
{
    return QStringLiteral("この項目は見つかりません。削除されたか、ほかの場所に移動されています。");
}

QString InfoView::pathOf(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString InfoView::displayName(const QString &path)
{
    if (path == QLatin1String("/"))
        return path;
    return FileSystem::displayName(path.mid(path.lastIndexOf(u'/') + 1));
}

QString InfoView::sizeText(const std::optional<ItemAttributes> &values, bool isDirectory) const
{
    qint64 n = 0;
    if (isDirectory) {
        if (!m_folderSize)
            return QStringLiteral("計算中…");
        n = *m_folderSize;
    } else if (values) {
        n = values->size;
    } else {
        // Nothing was read (the item is gone, or cannot be looked at): no size is known, which
        // is not a size of zero.
        return QStringLiteral("--");
    }
    return DisplayFormat::byteCount(n) + u'（' + DisplayFormat::groupedNumber(n)
        + QStringLiteral(" バイト）");
}

QString InfoView::permissionsText(const std::optional<ItemAttributes> &attributes)
{
    if (!attributes || !attributes->permissions)
        return QStringLiteral("--");
    const uint p = *attributes->permissions;
    QString text;
    for (const int shift : {6, 3, 0}) {
        text += (p & (1u << (shift + 2))) ? u'r' : u'-';
        text += (p & (1u << (shift + 1))) ? u'w' : u'-';
        text += (p & (1u << shift)) ? u'x' : u'-';
    }
    return text + u'（' + QString::number(p, 8) + u'）';
}

QString InfoView::ownerText(const std::optional<ItemAttributes> &attributes)
{
    // Nothing read (the item is gone, or cannot be looked at) has no owner to name, as it has no
    // dates or rights; "?" stands for a name the user database does not give.
    if (!attributes)
        return QStringLiteral("--");
    return attributes->ownerName.value_or(QStringLiteral("?")) + QStringLiteral(" / ")
        + attributes->groupName.value_or(QStringLiteral("?"));
}

QString InfoView::locationText(const QString &path, const QString &home)
{
    const int slash = path.lastIndexOf(u'/');
    const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    if (parent == home)
        return QStringLiteral("~");
    if (home != QLatin1String("/") && parent.startsWith(home + u'/'))
        return u'~' + FileSystem::displayName(parent.mid(home.size()));
    return FileSystem::displayName(parent);
}

QString InfoView::dateText(const std::optional<QDateTime> &date)
{
    if (!date || !date->isValid())
        return QStringLiteral("--");
    return DisplayFormat::fullDateTime(*date);
}

InfoView::Details InfoView::readDetails(const QString &path)
{
    Details details;
    details.values = ItemAttributes::read(path);
    if (details.values) {
        const bool folder = details.values->isDirectory
            || (details.values->isSymbolicLink && details.values->targetIsDirectory);
        details.kind =
            folder ? FileKinds::kindForFolder() : FileKinds::kindForFileName(displayName(path));
    }
    return details;
}

InfoView::FolderTotals InfoView::readFolderTotals(const QString &path)
{
    FolderTotals totals;
    totals.size = FileTransfer::totalSize({QUrl::fromLocalFile(path)});
    try {
        totals.itemCount = static_cast<int>(FileSystem::list(path).size());
    } catch (const FileError &) {
        totals.itemCount = 0;
    }
    return totals;
}

void InfoView::setFolderTotalsForTesting(FolderTotalsFunction function)
{
    QMutexLocker locker(&folderTotalsMutex());
    folderTotalsOverride() = std::move(function);
}

InfoView::Whereabouts InfoView::locate(const QString &path,
                                       const std::optional<QByteArray> &bookmark)
{
    Whereabouts found;
    // The item itself first, wherever it went nearby; only when it is nowhere, what took its
    // place, as the tags follow their items.
    if (bookmark)
        found.path = FileBookmark::resolve(*bookmark);
    if (!found.path && FileSystem::itemExists(path))
        found.path = path;
    if (found.path)
        found.bookmark = FileBookmark::create(*found.path);
    return found;
}

void InfoView::copyPath()
{
    copyWhereItIs();
}

QCoro::Task<> InfoView::copyWhereItIs()
{
    QPointer<InfoView> self(this);
    if (m_path.isEmpty())
        co_return;
    auto locating = ThreadPools::run(ThreadPools::userInitiated(),
                                     [path = m_path, bookmark = m_bookmark] {
                                         return locate(path, bookmark);
                                     });
    const Whereabouts found = co_await locating;
    if (!self)
        co_return;
    follow(found);
    if (!found.path)
        co_return;
    const std::optional<QString> text =
        PathCopier::text({QUrl::fromLocalFile(*found.path)}, PathCopier::Style::absolute);
    if (!text)
        co_return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*text);
}

bool InfoView::follow(const Whereabouts &found)
{
    const QString from = m_path;
    const bool gone = !found.path;
    const bool elsewhere = found.path && *found.path != m_path;
    if (found.path)
        m_bookmark = found.bookmark;
    if (elsewhere) {
        m_path = *found.path;
        m_url = QUrl::fromLocalFile(m_path);
    }
    if (gone != m_gone) {
        m_gone = gone;
        m_notice->setVisible(gone);
        m_copyButton->setEnabled(!gone);
        rebuild();
    }
    if (!elsewhere)
        return false;
    m_name->setText(displayName(m_path));
    m_pathLabel->setPlainText(FileSystem::displayName(m_path));
    // Its height follows its text, which the layout asks only when told.
    m_pathLabel->updateGeometry();
    watchPlace();
    rebuild(); // the 場所 row
    Q_EMIT moved(from);
    // Its details where it is now, read once the new watch is in place: a change made there
    // before it would otherwise go unseen.
    lookAgain();
    return true;
}

void InfoView::watchPlace()
{
    if (m_path.isEmpty() || m_path == QLatin1String("/")) {
        m_watcher.reset();
        return;
    }
    QPointer<InfoView> self(this);
    // A large folder takes a while to watch: the watch is asked for in the background, and a
    // change meanwhile is reported all the same.
    m_watcher = std::make_unique<DirectoryWatcher>(
        FileSystem::parentUrl(QUrl::fromLocalFile(m_path)), watchLatency,
        [self](const QStringList &) {
            if (self)
                self->lookAgain();
        },
        nullptr, DirectoryWatcher::Start::inBackground);
}

QFuture<void> InfoView::watched() const
{
    // The watch of the item's folder starts in the background: a read waits for it (on the pool),
    // so that no change can fall between the two.
    return m_watcher ? m_watcher->watched() : QFuture<void>();
}

void InfoView::lookAgain()
{
    // The first read, or the look under way, may have read the item before this change: one
    // more look follows it.
    if (!m_loaded || m_looking) {
        m_lookAgain = true;
        return;
    }
    look();
}

QCoro::Task<> InfoView::look()
{
    QPointer<InfoView> self(this);
    m_looking = true;
    auto looking = ThreadPools::run(
        ThreadPools::userInitiated(),
        [path = m_path, bookmark = m_bookmark, watched = watched()]() mutable {
            watched.waitForFinished();
            const Whereabouts found = locate(path, bookmark);
            return std::pair(found, found.path ? readDetails(*found.path) : Details());
        });
    const std::pair<Whereabouts, Details> result = co_await looking;
    if (!self)
        co_return;
    const bool elsewhere = follow(result.first); // a move asks for the next look
    m_looking = false;
    if (elsewhere || result.second != m_details) {
        m_details = result.second;
        rebuild();
    }
    Q_EMIT looked();
    if (std::exchange(m_lookAgain, false))
        lookAgain();
}

void InfoView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    const QList<QWidget *> children = findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (child->property(secondaryProperty).toBool())
            colourSecondary(child, palette());
    }
}

void InfoView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // Watched before the first read, so that no change can fall between the two.
    watchPlace();
    load();
}

bool InfoView::isFolder() const
{
    return m_details.values && m_details.values->isDirectory;
}

QCoro::Task<> InfoView::load()
{
    QPointer<InfoView> self(this);
    const QString path = m_path;
    if (path.isEmpty())
        co_return;

    auto reading =
        ThreadPools::run(ThreadPools::userInitiated(), [path, watched = watched()]() mutable {
            watched.waitForFinished();
            return std::pair(locate(path, std::nullopt), readDetails(path));
        });
    const std::pair<Whereabouts, Details> first = co_await reading;
    if (!self)
        co_return;
    m_details = first.second;
    m_loaded = true;
    follow(first.first);
    rebuild();
    // Changes seen while the first read ran.
    if (std::exchange(m_lookAgain, false))
        lookAgain();
    if (!isFolder())
        co_return;

    // The totals are computed once; a fresh look at the item comes with them, as the panel shows
    // the details as they are when the total arrives.
    struct Result
    {
        FolderTotals totals;
        Details details;
    };
    const FolderTotalsFunction totalsOf = folderTotalsFunction();
    auto counting = ThreadPools::run(ThreadPools::utility(), [path, totalsOf] {
        Result result;
        result.totals = totalsOf(path);
        result.details = readDetails(path);
        return result;
    });
    const Result result = co_await counting;
    if (!self)
        co_return;
    m_folderSize = result.totals.size;
    m_itemCount = result.totals.itemCount;
    // A folder that has moved meanwhile has had its details read where it is now.
    if (path == m_path)
        m_details = result.details;
    rebuild();
}

void InfoView::row(const QString &label, const QString &value)
{
    const int index = m_gridLayout->rowCount();
    auto *labelCell = new QLabel(label, m_grid);
    labelCell->setTextFormat(Qt::PlainText);
    setSecondary(labelCell, palette());
    // The value fills its column: aligned, it would keep the width of its text's first guess
    // while the row takes the height of the column's width.
    auto *valueCell = new ValueText(value, m_grid);
    m_gridLayout->addWidget(labelCell, index, 0, Qt::AlignLeft | Qt::AlignTop);
    m_gridLayout->addWidget(valueCell, index, 1);
    m_rows.append({label, value});
}

void InfoView::rebuild()
{
    m_icon->setPixmap(itemIcon(displayName(m_path), m_details).pixmap(iconSide, iconSide));
    m_kind->setText(m_details.kind);

    // A fresh grid each time: rows come and go (item count, link destination), and a grid
    // layout keeps the rows of removed cells.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    auto *grid = new QWidget(this);
    auto *gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setHorizontalSpacing(12);
    gridLayout->setVerticalSpacing(6);
    gridLayout->setColumnStretch(1, 1);
    delete layout->replaceWidget(m_grid, grid);
    delete m_grid;
    m_grid = grid;
    m_gridLayout = gridLayout;
    m_rows.clear();

    if (!m_loaded) {
        Q_EMIT contentChanged();
        return;
    }

    const std::optional<ItemAttributes> &values = m_details.values;
    const bool folder = isFolder();
    row(QStringLiteral("サイズ"), sizeText(values, folder));
    if (folder && m_itemCount)
        row(QStringLiteral("項目数"), QString::number(*m_itemCount) + QStringLiteral(" 項目"));
    row(QStringLiteral("場所"), locationText(m_path, QDir::homePath()));
    row(QStringLiteral("作成日"), dateText(values ? values->creationDate : std::nullopt));
    row(QStringLiteral("変更日"), dateText(values ? values->modificationDate : std::nullopt));
    row(QStringLiteral("アクセス権"), permissionsText(values));
    row(QStringLiteral("所有者"), ownerText(values));
    if (values && values->isSymbolicLink && values->linkDestination)
        row(QStringLiteral("リンク先"), FileSystem::displayName(*values->linkDestination));
    Q_EMIT contentChanged();
}

#pragma once

// The content of one information panel: header (icon, name, kind), the details grid and the path
// with its copy button.
//
// Everything is read off the main thread: the item's details on the user-initiated pool when the
// view is first shown (a stat can hang on a network mount, and the owner's name may ask a name
// service), then, for a folder, its total size and item count on the utility pool together with
// fresh details. The view only shows values it got back; a view that is gone when a result comes
// back is simply not updated.
//
// The view follows its item, not its path: it keeps the item's identity (a FileBookmark) and
// watches the folder holding it. When anything changes there, or along the path to it, it looks
// for the item again: renamed or moved nearby, it shows the new name and path (moved() tells the
// panel); written, it shows the new details; gone, it says so and offers no path to copy. The
// copy button looks once more before it copies, so it never copies a path the item has left.

#include "platform/ItemAttributes.h"

#include <QByteArray>
#include <QFuture>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DirectoryWatcher;
class QGridLayout;
class QLabel;
class QPushButton;
class QTextEdit;

class InfoView : public QWidget
{
    Q_OBJECT

public:
    // What the view knows of its item: absent values when the item cannot be examined.
    struct Details
    {
        std::optional<ItemAttributes> values;
        QString kind; // the localized type description, empty when unknown

        bool operator==(const Details &other) const = default;
    };

    struct FolderTotals
    {
        qint64 size = 0;
        int itemCount = 0;
    };
    // Computes a folder's totals; blocking, runs on the utility pool. Replaceable for tests.
    using FolderTotalsFunction = std::function<FolderTotals(const QString &path)>;

    struct Row
    {
        QString label;
        QString value;

        bool operator==(const Row &other) const = default;
    };

    // Where the item is now: found by its identity at its path or near it, else whatever stands
    // at its path now (a document saved by writing a new file in its place), else nowhere.
    struct Whereabouts
    {
        std::optional<QString> path;        // absent: the item is gone
        std::optional<QByteArray> bookmark; // of the item found, at its path now
    };
    // Blocking (it may list the folders around the old path): off the main thread.
    static Whereabouts locate(const QString &path, const std::optional<QByteArray> &bookmark);

    static constexpr int width = 420;

    explicit InfoView(const QUrl &url, QWidget *parent = nullptr);
    ~InfoView() override;

    // The item's place as last found (where it was, once it is gone).
    QUrl url() const { return m_url; }
    QString path() const { return m_path; }
    // The item was looked for and is nowhere: the view says so.
    bool isGone() const { return m_gone; }
    QString noticeText() const;
    // Looks for the item again (when the folder holding it changed); calls made during a look
    // come down to one more look after it.
    void lookAgain();
    std::optional<qint64> folderSize() const { return m_folderSize; }
    std::optional<int> itemCount() const { return m_itemCount; }
    // The details have been read once (the rows are shown).
    bool isLoaded() const { return m_loaded; }
    const Details &details() const { return m_details; }

    // What the view shows, for tests and accessibility.
    QString nameText() const;
    QString kindText() const;
    QString pathText() const;
    QList<Row> rows() const { return m_rows; }

    // The value of the サイズ row: a folder's total once known, else the file's own size.
    QString sizeText(const std::optional<ItemAttributes> &values, bool isDirectory) const;
    // The value of the アクセス権 row: "rwxr-xr-x（755）", or "--" without access bits.
    static QString permissionsText(const std::optional<ItemAttributes> &attributes);
    // The value of the 所有者 row: "owner / group", "?" for a name not found; "--" when nothing
    // was read.
    static QString ownerText(const std::optional<ItemAttributes> &attributes);
    // The value of the 場所 row: the parent folder, with "~" for the home folder.
    static QString locationText(const QString &path, const QString &home);
    // A date in the locale's long date and its time with seconds; "--" when absent.
    static QString dateText(const std::optional<QDateTime> &date);
    // The item's name as the title and header show it ("/" for the root).
    static QString displayName(const QString &path);
    // The path text of a file URL as the panels know it: without a trailing "/" (except the root),
    // so that a folder's URL with and without one means the same item. Empty for other URLs.
    static QString pathOf(const QUrl &url);

    // Blocking reads, safe on any thread.
    static Details readDetails(const QString &path);
    static FolderTotals readFolderTotals(const QString &path);
    static void setFolderTotalsForTesting(FolderTotalsFunction function);

    // Puts the item's full path, where it is now, on the clipboard as plain text; nothing when
    // the item is gone. The clipboard changes once the item has been looked for.
    void copyPath();
    static QString goneText();

    // Always `width` wide, so never lower than its content at that width: a layout would take
    // its minimum at the narrowest width its values wrap to, many times taller.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    // The shown texts were rebuilt from new details or a folder total.
    void contentChanged();
    // The item was found under another path than `from` (path() tells which).
    void moved(const QString &from);
    // A look for the item has been shown (tests).
    void looked();

protected:
    void showEvent(QShowEvent *event) override;
    // Secondary texts are worked out from the palette, again whenever it changes.
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<> load();
    QCoro::Task<> look();
    QCoro::Task<> copyWhereItIs();
    // Shows what a look found: the new place, or that the item is gone. True when it moved; it is
    // then watched where it is now and looked at again once that watch is in place.
    bool follow(const Whereabouts &found);
    // Watches the folder that holds the item, and the path leading to it.
    void watchPlace();
    QFuture<void> watched() const;
    bool isFolder() const;
    void row(const QString &label, const QString &value);
    void rebuild();

    QUrl m_url;
    QString m_path;
    std::optional<qint64> m_folderSize;
    std::optional<int> m_itemCount;
    Details m_details;
    bool m_loaded = false;
    bool m_started = false;
    QList<Row> m_rows;
    std::optional<QByteArray> m_bookmark;
    bool m_gone = false;
    bool m_looking = false;
    bool m_lookAgain = false;
    std::unique_ptr<DirectoryWatcher> m_watcher;

    QLabel *m_icon = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_kind = nullptr;
    QLabel *m_notice = nullptr;
    QTextEdit *m_pathLabel = nullptr;
    QPushButton *m_copyButton = nullptr;
    QWidget *m_grid = nullptr;
    QGridLayout *m_gridLayout = nullptr;
};

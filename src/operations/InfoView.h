#pragma once

// The content of one information panel: header (icon, name, kind), the details grid and the path
// with its copy button.
//
// Everything is read off the main thread: the item's details on the user-initiated pool when the
// view is first shown (a stat can hang on a network mount, and the owner's name may ask a name
// service), then, for a folder, its total size and item count on the utility pool together with
// fresh details. The view only shows values it got back; a view that is gone when a result comes
// back is simply not updated.

#include "platform/ItemAttributes.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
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

    static constexpr int width = 420;

    explicit InfoView(const QUrl &url, QWidget *parent = nullptr);
    ~InfoView() override;

    QUrl url() const { return m_url; }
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

    // Puts the item's full path on the clipboard as plain text.
    void copyPath();

    // Always `width` wide, so never lower than its content at that width: a layout would take
    // its minimum at the narrowest width its values wrap to, many times taller.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    // The shown texts were rebuilt from new details or a folder total.
    void contentChanged();

protected:
    void showEvent(QShowEvent *event) override;
    // Secondary texts are worked out from the palette, again whenever it changes.
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<> load();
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

    QLabel *m_icon = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_kind = nullptr;
    QTextEdit *m_pathLabel = nullptr;
    QWidget *m_grid = nullptr;
    QGridLayout *m_gridLayout = nullptr;
};

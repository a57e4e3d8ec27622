/*
 * Sets up Qt's file dialog to pick one existing desktop entry and gives it a delegate that
 * rewrites the date and size texts. The delegate alters only what is displayed; the model's data
 * stays as it is. When the model reports a folder as read, the detail columns after the name are
 * widened to fit those texts.
 */
#include "ApplicationChooser.h"

#include "platform/DisplayFormat.h"

#include <QDate>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace
{

// The columns of the file model's detail view.
constexpr int sizeColumn = 1;
// Only widened: the delegate leaves the type text as the base class fills it in.
constexpr int typeColumn = 2;
constexpr int dateColumn = 3;

class ChooserDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString text(const QModelIndex &index) const
    {
        QStyleOptionViewItem option;
        initStyleOption(&option, index);
        return option.text;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class fills in the model's text first; another kind of model, the name column
        // and a folder's size keep it.
        QStyledItemDelegate::initStyleOption(option, index);
        const auto *model = qobject_cast<const QFileSystemModel *>(index.model());
        if (!model)
            return;
        if (index.column() == dateColumn) {
            const QDateTime modified = model->lastModified(index);
            option->text = modified.isValid()
                ? DisplayFormat::listDateTime(modified, QDate::currentDate())
                : QString();
        } else if (index.column() == sizeColumn && !model->isDir(index)) {
            option->text = DisplayFormat::byteCount(model->size(index));
        }
    }
};

} // namespace

ApplicationChooser::ApplicationChooser(QWidget *parent, const QString &folder)
    : QFileDialog(parent, QString(), folder, QStringLiteral("アプリケーション (*.desktop)"))
{
    // Comes first: the delegate and the child lookups below need the widgets of Qt's own dialog.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFile);
    setViewMode(QFileDialog::Detail);
    setLabelText(QFileDialog::Accept, QStringLiteral("選択"));
    setItemDelegate(new ChooserDelegate(this));
    // Room for the places beside every column of the detail view.
    resize(820, 480);
    // Each folder's types and dates arrive when the folder has been read.
    if (auto *model = findChild<QFileSystemModel *>()) {
        connect(model, &QFileSystemModel::directoryLoaded, this, [this] {
            if (auto *view = findChild<QTreeView *>(QStringLiteral("treeView"))) {
                // Widened to the longest text shown, never narrowed below the dialog's width.
                for (const int column : {sizeColumn, typeColumn, dateColumn}) {
                    // Fitting can shrink a column: one 120 wide that would fit in 90 goes back to
                    // 120.
                    const int before = view->header()->sectionSize(column);
                    view->resizeColumnToContents(column);
                    if (view->header()->sectionSize(column) < before)
                        view->header()->resizeSection(column, before);
                }
            }
        });
    }
}

QString ApplicationChooser::shownText(const QModelIndex &index) const
{
    // The cast holds only while the constructor's delegate stays in place.
    const auto *delegate = static_cast<const ChooserDelegate *>(itemDelegate());
    return delegate->text(index);
}

#pragma once

// The bulk-rename sheet: the user picks a rule, edits its settings and sees what every selected
// item would be called and why an item cannot take its new name. The sheet owns the options it
// edits and works out the preview afresh on every change; it changes nothing on disk.
// "名前を変更" is enabled only when at least one name changes and no item has a problem: a bulk
// rename is applied whole or not at all. The sheet never closes itself: its host ends it in
// answer to onCancel or onApply. Main thread only.
//
// The preview follows the typing, never holds it: each change starts the preview's work on the
// background pool (the rule over every item, and a listing of each folder) and returns; the list
// shows the preview once it has come, and a preview of options changed since never shows (its
// work stops, and its result is dropped). Until the preview of the options as they stand has
// come, the list and the summary show the last one, and 名前を変更 (or Return) waits for it:
// it renames only by a preview of the rule as the user left it, and only if that one allows it.

#include "BulkRename.h"
#include "BulkRenameOptions.h"
#include "BulkRenamePreview.h"
#include "FileOperationManager.h"

#include <QFuture>
#include <QList>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTreeView;

class BulkRenameView : public QWidget
{
    Q_OBJECT

public:
    using CancelHandler = std::function<void()>;
    using ApplyHandler = std::function<void(const QList<FileOperationManager::RenamePair> &)>;

    // The data a row of the 変更後 column carries besides its text.
    static constexpr int problemRole = Qt::UserRole + 1;

    BulkRenameView(QList<BulkRename::Item> items, CancelHandler onCancel, ApplyHandler onApply,
                   const BulkRenameOptions &options, QWidget *parent = nullptr);
    ~BulkRenameView() override;

    // The entry point of the pane's bulk-rename command: shows the sheet for `items` (in display
    // order) on `window` with the initial options. Cancelling ends the sheet; applying ends it,
    // renames the items and hands the new locations to `renamed` (not called when the window or
    // `context` is gone by then). The sheet lives only as long as `context` (the pane) and
    // `window`: when either goes, the sheet ends and nothing is renamed; a rename already under
    // way goes on. Returns the sheet's window, owned by `window`; its host ends it early with
    // endSheet().
    static QDialog *beginSheet(const QList<BulkRename::Item> &items, QWidget *window,
                               QObject *context, std::function<void(const QList<QUrl> &)> renamed);
    // Ends a sheet of beginSheet() as キャンセル would, renaming nothing; null does nothing.
    static void endSheet(QDialog *sheet);

    // The names present in `folder` that are not the names of listed items of that folder, hidden
    // ones included; empty when the folder cannot be listed.
    static QSet<QString> otherNames(const QList<BulkRename::Item> &items, const QUrl &folder);

    const BulkRenameOptions &options() const { return m_options; }
    // Replaces the options as if the user had edited them, controls and preview included.
    void setOptions(const BulkRenameOptions &options);

    // The preview shown: that of the options, once isPreviewCurrent().
    const QList<BulkRenamePreview> &previews() const { return m_preview.rows; }
    // Whether the preview shown is that of the options as they stand (none is under way).
    bool isPreviewCurrent() const { return m_shownGeneration == m_generation; }
    int problemCount() const { return m_preview.problems; }
    int changeCount() const { return m_preview.changed; }
    // Whether the preview of the options as they stand has come and allows the rename.
    bool canApply() const;
    // The changed names of the preview shown, in item order, as onApply receives them.
    QList<FileOperationManager::RenamePair> changes() const { return m_preview.changes; }

    // What the sheet shows, for its host and its tests.
    QString titleText() const;
    QString summaryText() const;
    // The list of the items with their new names (a row per item, 変更前 and 変更後).
    QTreeView *table() const { return m_table; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *cancelButton() const { return m_cancel; }

    void cancel();
    // Renames by the preview of the options as they stand, once it has come, if it allows it.
    void apply();

    // A preview worked out for one set of options, with what the sheet reads of it.
    struct Preview
    {
        QList<BulkRenamePreview> rows;
        QList<FileOperationManager::RenamePair> changes; // the changed names, in item order
        int problems = 0;
        int changed = 0; // rows whose name changes, without a problem
    };
    // The preview of `items` under `options`, as the sheet shows it; the preview's work, run on
    // the background pool. Returns early, with part of it, once `stopped` answers true.
    static Preview workOut(const QList<BulkRename::Item> &items, const BulkRenameOptions &options,
                           const BulkRename::Stopped &stopped = {});

Q_SIGNALS:
    // The list and the summary show a new preview.
    void previewShown();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    QWidget *buildReplacePage();
    QWidget *buildRegexPage();
    QWidget *buildSequencePage();
    QWidget *buildCaseChangePage();
    QWidget *checkboxRow(QCheckBox **caseSensitive, QCheckBox **includeExtension);
    // The user changed one field: keep the others, recompute everything shown.
    void edit(const std::function<void(BulkRenameOptions &)> &change);
    void showOptions();
    // Starts the preview of the options as they stand; an earlier one under way is dropped.
    void refresh();
    void showPreview(const Preview &preview);
    // The first field of the rule shown: where the keyboard starts.
    QWidget *firstField() const;

    QList<BulkRename::Item> m_items;
    CancelHandler m_onCancel;
    ApplyHandler m_onApply;
    BulkRenameOptions m_options;
    class PreviewModel;
    PreviewModel *m_model = nullptr; // child object
    Preview m_preview; // the preview shown
    quint64 m_generation = 0;      // of the preview asked for last
    quint64 m_shownGeneration = 0; // of the preview shown
    QFuture<Preview> m_computing;
    // 名前を変更 came before the preview of the options as they stand: applied when it comes.
    bool m_applyWhenShown = false;

    QLabel *m_title = nullptr;
    QButtonGroup *m_modes = nullptr;
    QStackedWidget *m_settings = nullptr;
    QLineEdit *m_find = nullptr;
    QLineEdit *m_replacement = nullptr;
    QLineEdit *m_pattern = nullptr;
    QLineEdit *m_template = nullptr;
    QLineEdit *m_prefix = nullptr;
    QSpinBox *m_start = nullptr;
    QSpinBox *m_step = nullptr;
    QSpinBox *m_digits = nullptr;
    QComboBox *m_caseStyle = nullptr;
    // Replace and regex each show the same two checkboxes; change case shows one.
    QList<QCheckBox *> m_caseSensitive;
    QList<QCheckBox *> m_includeExtension;
    QTreeView *m_table = nullptr;
    QLabel *m_summaryIcon = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_apply = nullptr;
    bool m_shown = false;
};

#pragma once

// One running operation in the operations panel: its title, a progress bar (moving while no
// byte total is known), a detail line with the byte figures and the current item, and a cancel
// button that only raises the operation's cancel flag; the row stays until the run finishes.

#include <QPointer>
#include <QWidget>

class FileOperation;
class QLabel;
class QProgressBar;
class QToolButton;

class OperationRow final : public QWidget
{
    Q_OBJECT

public:
    explicit OperationRow(FileOperation *operation, QWidget *parent = nullptr);

    FileOperation *operation() const;

    // "1.2 MB / 35.4 MB ・ IMG_0042.JPG": the byte figures (DisplayFormat::byteCount) only with
    // a total, the name (already in its shown form, as operations report it) only when there is
    // one, the empty text with neither.
    static QString detail(qint64 totalBytes, qint64 completedBytes, const QString &currentName);

    QString detailText() const { return m_detail; }
    QProgressBar *progressBar() const { return m_bar; }
    QToolButton *cancelButton() const { return m_cancel; }
    QLabel *titleLabel() const { return m_title; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void showDetail();

    QPointer<FileOperation> m_operation;
    QLabel *m_title;
    QProgressBar *m_bar;
    QLabel *m_detailLabel;
    QToolButton *m_cancel;
    QString m_detail;
};

#pragma once

// The dialog that picks an application by its desktop entry ("その他のアプリを選ぶ…"): a file
// dialog over the applications folder. Qt's own dialog, not the desktop's, so that it speaks
// Japanese as the rest of the interface does: its detail view writes dates and sizes in the
// program's Japanese forms (the file model writes them in the system locale's) and widens its
// columns to the texts they show. Main thread only.

#include <QFileDialog>

class ApplicationChooser : public QFileDialog
{
    Q_OBJECT

public:
    explicit ApplicationChooser(QWidget *parent = nullptr,
                                const QString &folder = QStringLiteral("/usr/share/applications"));

    // The text the detail view shows for a row's column (tests).
    QString shownText(const QModelIndex &index) const;
};

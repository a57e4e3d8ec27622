#pragma once

// What the path bar asks of its pane. The pane builds the record; every closure holds the pane
// weakly and does the least once the pane is gone (answers false, or the text unchanged).

#include <QString>
#include <QUrl>

#include <functional>

struct PathBarActions
{
    std::function<void(const QUrl &url)> navigate;
    std::function<bool(const QString &text)> commitPath;
    std::function<QString(const QString &text)> complete;
    std::function<void()> endEditing;
    std::function<void()> beginEditing;
    std::function<bool()> copyCurrentPath;
    std::function<void()> closePane;
};

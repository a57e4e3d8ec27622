#pragma once

// What a script says in a preview's web page, run in a world of the test's own (the page's own
// scripts may be off): its value, or an invalid one when no answer came.

#include "preview/FilePreviewController.h"

#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

inline QVariant evaluate(FilePreviewController &preview, const QString &script)
{
    QVariant result;
    bool done = false;
    preview.webView()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                             [&](const QVariant &value) {
                                                 result = value;
                                                 done = true;
                                             });
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        return QVariant();
    return result;
}

#pragma once

// What a script says in a preview's web page, run in a world of the test's own (the page's own
// scripts may be off): its value, or an invalid one when no answer came.

#include "preview/FilePreviewController.h"

#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>

inline QVariant evaluate(FilePreviewController &preview, const QString &script)
{
    // The answer may come after the wait has given up (a loaded machine): it lands in a state of
    // its own then, never in this frame, gone by that time.
    struct Answer
    {
        QVariant value;
        bool done = false;
    };
    const auto answer = std::make_shared<Answer>();
    preview.webView()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                             [answer](const QVariant &value) {
                                                 answer->value = value;
                                                 answer->done = true;
                                             });
    if (!QTest::qWaitFor([&] { return answer->done; }, 20000))
        return QVariant();
    return answer->value;
}

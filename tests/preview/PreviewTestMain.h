#pragma once

// The main of a preview test with a web view: the web engine is prepared (its URL scheme, and its
// sandbox off as root) before the application object exists, as the program does.

#include "TestEnvironment.h"
#include "preview/PreviewScheme.h"

#include <QApplication>

#define TOVREL_PREVIEW_TEST_MAIN(TestObject)                                                        \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        TestEnvironment::setUp();                                                                  \
        PreviewScheme::prepareApplication();                                                       \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return TestEnvironment::exec(&tc, argc, argv);                                                      \
    }

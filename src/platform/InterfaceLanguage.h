#pragma once

// Tovrel speaks Japanese whatever the user's locale. install() makes the Japanese locale the
// default one, so that everything reading QLocale() (the MIME database's type descriptions, Qt's
// number and date words) answers in Japanese, and installs Qt's own Japanese translations for
// its dialogs and key names. The user's own locale keeps deciding one thing only: the order of
// names (Text::localizedStandardCompare reads the system locale, never the default).
//
// Call install() once, on the main thread, after the application object exists and before any
// other thread starts: QLocale::setDefault is not safe against concurrent readers.

#include <QLocale>

namespace InterfaceLanguage
{

// The locale every text of the interface is written in.
QLocale locale();

// Makes locale() the default and installs Qt's translations for it. Returns whether Qt's
// translation catalogue was found (without it Qt's own dialogs stay in English).
bool install();

} // namespace InterfaceLanguage

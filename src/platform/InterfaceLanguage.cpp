#include "InterfaceLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace
{

// Mends what Qt's Japanese catalogue gets wrong. Installed after it, so it is asked first; every
// text it does not know falls through to Qt's catalogue.
class CatalogueCorrections : public QTranslator
{
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        // Qt 6.4's catalogue spells the key "Backspae", which every menu hint would show.
        if (qstrcmp(context, "QShortcut") == 0 && qstrcmp(sourceText, "Backspace") == 0)
            return QStringLiteral("Backspace");
        return {};
    }
};

} // namespace

namespace InterfaceLanguage
{

QLocale locale()
{
    return QLocale(QLocale::Japanese, QLocale::Japan);
}

bool install()
{
    QLocale::setDefault(locale());

    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return false;
    // "qt" is the catalogue that pulls in Qt's base and multimedia translations.
    auto *qt = new QTranslator(application);
    const bool loaded = qt->load(locale(), QStringLiteral("qt"), QStringLiteral("_"),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (loaded)
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    QCoreApplication::installTranslator(new CatalogueCorrections(application));
    return loaded;
}

} // namespace InterfaceLanguage

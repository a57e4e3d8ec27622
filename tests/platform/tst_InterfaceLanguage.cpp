#include "TestEnvironment.h"

#include "platform/FileError.h"
#include "platform/FileKinds.h"
#include "platform/InterfaceLanguage.h"
#include "platform/Text.h"

#include <QFile>
#include <QKeySequence>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <cstdio>

// The interface is Japanese whatever locale the user's environment names. Each case starts this
// very program again as a probe under a forced environment: the locale a process runs in is read
// from the environment once, at start, so it cannot be changed inside one process.

namespace
{

const char *const probeArgument = "--probe";

// Names whose order differs between the Japanese collation (亜 before 一, by JIS) and every
// other one (一 before 亜, by code point), besides the usual case and digit rules.
const QStringList sortedNames = {QStringLiteral("file10"), QStringLiteral("亜"),
                                 QStringLiteral("File2"),  QStringLiteral("Z"),
                                 QStringLiteral("一"),     QStringLiteral("file1"),
                                 QStringLiteral("ä")};

// The Japanese description the shared MIME database itself has for a type, if any: from the
// type's own file, which lists every language it is described in.
QString databaseJapanese(const QString &mimeType)
{
    const QStringList files = QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation, "mime/" + mimeType.toLower() + ".xml");
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader xml(&file);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"comment"
                && xml.attributes().value("xml:lang") == u"ja")
                return xml.readElementText();
        }
    }
    return QString();
}

bool hasJapaneseScript(const QString &text)
{
    for (const QChar c : text) {
        if ((c >= u'\u3040' && c <= u'\u30ff') || (c >= u'\u4e00' && c <= u'\u9fff'))
            return true;
    }
    return false;
}

// The types that a name with an extension of theirs is given whose kind is not Japanese: neither
// the database's own Japanese words nor a text in Japanese script.
QString typesNotInJapanese()
{
    QStringList wrong;
    QSet<QString> seen;
    const QStringList globFiles =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "mime/globs2");
    for (const QString &path : globFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(u':');
            if (fields.size() < 3 || fields.at(0).startsWith(u'#'))
                continue;
            const QString &type = fields.at(1);
            const QString &pattern = fields.at(2);
            if (seen.contains(type) || !pattern.startsWith("*.") || pattern.mid(1).contains(u'*')
                || pattern.contains(u'[') || pattern.contains(u'?'))
                continue;
            const QString name = "x" + pattern.mid(1);
            if (FileKinds::mimeTypeForFileName(name) != type)
                continue; // another type's rule wins for that name
            seen.insert(type);
            const QString kind = FileKinds::kindForFileName(name);
            const QString own = databaseJapanese(type);
            if (own.isEmpty() ? !hasJapaneseScript(kind) : kind != own)
                wrong.append(type + " (" + kind + ")");
        }
    }
    wrong.sort();
    return wrong.join(", ");
}

// What the program shows, as "key=value" lines, after the start-up every Tovrel runs.
int probe(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    InterfaceLanguage::install();
    QStringList names = sortedNames;
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return Text::localizedStandardCompare(a, b) < 0;
    });
    const QList<QPair<QString, QString>> values = {
        {QStringLiteral("kind of a text file"), FileKinds::kindForFileName(QStringLiteral("notes.txt"))},
        {QStringLiteral("kind of a folder"), FileKinds::kindForFolder()},
        {QStringLiteral("kind of an unknown file"), FileKinds::kindForFileName(QStringLiteral("file000123"))},
        {QStringLiteral("kind of a desktop entry"), FileKinds::kindForFileName(QStringLiteral("tovrel.desktop"))},
        {QStringLiteral("kinds not in Japanese"), typesNotInJapanese()},
        {QStringLiteral("colour dialog title"), QCoreApplication::translate("QColorDialog", "Select Color")},
        {QStringLiteral("dialog button"), QCoreApplication::translate("QPlatformTheme", "Cancel")},
        {QStringLiteral("menu key Backspace"),
         QKeySequence(Qt::CTRL | Qt::Key_Backspace).toString(QKeySequence::NativeText)},
        {QStringLiteral("menu key Up"), QKeySequence(Qt::CTRL | Qt::Key_Up).toString(QKeySequence::NativeText)},
        {QStringLiteral("system error"), FileError(EIO, QString()).description()},
        {QStringLiteral("name order"), names.join(u' ')},
    };
    for (const auto &[key, value] : values)
        std::fputs(QString(key + u'=' + value + u'\n').toUtf8().constData(), stdout);
    return 0;
}

} // namespace

class tst_InterfaceLanguage : public QObject
{
    Q_OBJECT

private:
    // The probe's lines for one environment, run once and kept.
    QHash<QString, QString> probeUnder(const QStringList &assignments)
    {
        const QString key = assignments.join(u' ');
        if (!m_outputs.contains(key)) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const char *name : {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_COLLATE",
                                     "LC_MESSAGES", "LC_NUMERIC", "LC_TIME"})
                environment.remove(QString::fromLatin1(name));
            for (const QString &assignment : assignments)
                environment.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(probeArgument)});
            process.waitForFinished(120000);
            QHash<QString, QString> lines;
            const QStringList output = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
            for (const QString &line : output) {
                if (line.contains(u'='))
                    lines.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
            }
            m_outputs.insert(key, lines);
        }
        return m_outputs.value(key);
    }

    QHash<QString, QHash<QString, QString>> m_outputs;

private Q_SLOTS:
    void japaneseWhateverTheLocale_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QList<QPair<const char *, QStringList>> environments = {
            {"LANG and LC_ALL unset", {}},
            {"LANG=C", {QStringLiteral("LANG=C")}},
            {"LANG=en_US.UTF-8", {QStringLiteral("LANG=en_US.UTF-8")}},
            {"LC_ALL=en_US.UTF-8", {QStringLiteral("LC_ALL=en_US.UTF-8")}},
        };
        const QList<QPair<QString, QString>> expectations = {
            {QStringLiteral("kind of a text file"), QStringLiteral("平文テキストドキュメント")},
            {QStringLiteral("kind of a folder"), QStringLiteral("フォルダー")},
            {QStringLiteral("kind of an unknown file"), QStringLiteral("不明")},
            // Types the MIME database describes in English alone.
            {QStringLiteral("kind of a desktop entry"), QStringLiteral("デスクトップエントリ")},
            {QStringLiteral("kinds not in Japanese"), QString()},
            {QStringLiteral("colour dialog title"), QStringLiteral("色を選択")},
            {QStringLiteral("dialog button"), QStringLiteral("キャンセル")},
            // Qt's catalogue misspells this key; the menus must not show its "Backspae".
            {QStringLiteral("menu key Backspace"), QStringLiteral("Ctrl+Backspace")},
            {QStringLiteral("menu key Up"), QStringLiteral("Ctrl+↑")},
            {QStringLiteral("system error"), QStringLiteral("ディスクの読み書き中にエラーが起きました。")},
            // Names keep the order of the user's locale (US English for C), not the Japanese one.
            {QStringLiteral("name order"), QStringLiteral("ä file1 File2 file10 Z 一 亜")},
        };
        for (const auto &[name, assignments] : environments) {
            for (const auto &[key, expected] : expectations) {
                QTest::addRow("%s: %s", name, qPrintable(key)) << assignments << key << expected;
            }
        }
    }

    void japaneseWhateverTheLocale()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QHash<QString, QString> shown = probeUnder(environment);
        QVERIFY2(shown.contains(key), "the probe did not run");
        QCOMPARE(shown.value(key), expected);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], probeArgument) == 0)
        return probe(argc, argv);
    TestEnvironment::setUp();
    QCoreApplication app(argc, argv);
    tst_InterfaceLanguage tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_InterfaceLanguage.moc"

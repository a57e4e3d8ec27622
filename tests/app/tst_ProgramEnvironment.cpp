// The program takes no command from its environment that its users are not told of. It reads
// its environment in one place, whose table names every variable it reads; the README names every
// one of them, and no other source file reads the environment. Besides, every TOVREL_ name the
// built program holds is one the README names. A hook for tests that the program itself obeyed,
// or a variable another tool sets that the program took for its own, would show here, as would a
// new variable nobody documented.

#include "TestEnvironment.h"

#include "platform/Environment.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <cstring>
#include <elf.h>

namespace
{

// The program's read-only data, where its texts are: the names it looks up are there, written
// as bytes or, in Qt's texts, as UTF-16.
QByteArray readOnlyData(const QByteArray &elf)
{
    if (elf.size() < qsizetype(sizeof(Elf64_Ehdr)))
        return {};
    Elf64_Ehdr header;
    std::memcpy(&header, elf.constData(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_shentsize != sizeof(Elf64_Shdr))
        return {};
    const auto sectionAt = [&elf, &header](quint64 index) -> std::optional<Elf64_Shdr> {
        const quint64 offset = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (index >= header.e_shnum || offset + sizeof(Elf64_Shdr) > quint64(elf.size()))
            return std::nullopt;
        Elf64_Shdr section;
        std::memcpy(&section, elf.constData() + offset, sizeof section);
        return section;
    };
    const std::optional<Elf64_Shdr> names = sectionAt(header.e_shstrndx);
    if (!names)
        return {};
    for (quint64 index = 0; index < header.e_shnum; ++index) {
        const std::optional<Elf64_Shdr> section = sectionAt(index);
        if (!section || section->sh_name >= names->sh_size)
            continue;
        const char *name = elf.constData() + names->sh_offset + section->sh_name;
        if (std::strcmp(name, ".rodata") == 0 && section->sh_type == SHT_PROGBITS
            && section->sh_offset + section->sh_size <= quint64(elf.size()))
            return elf.mid(qsizetype(section->sh_offset), qsizetype(section->sh_size));
    }
    return {};
}

// The characters a name can hold, read from `data` in units of `width` bytes (1: bytes, 2:
// UTF-16 in this machine's order) from `start` on; every other unit becomes a blank, so that the
// text is valid whatever the data holds.
QString textOf(const QByteArray &data, int width, qsizetype start)
{
    QString text;
    text.reserve((data.size() - start) / width);
    for (qsizetype i = start; i + width <= data.size(); i += width) {
        char16_t unit = uchar(data.at(i));
        if (width == 2)
            unit = char16_t(unit | (uchar(data.at(i + 1)) << 8));
        const bool kept = (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9')
            || unit == u'_' || unit == u'@';
        text.append(kept ? QChar(unit) : QChar(u' '));
    }
    return text;
}

// The TOVREL_ names in `text`. A name between "@" signs is a placeholder of a template the
// program fills in, not a variable.
QSet<QString> namesIn(const QString &text)
{
    static const QRegularExpression name(QStringLiteral("(?<![@A-Z0-9_])TOVREL_[A-Z0-9_]*[A-Z0-9]"));
    QSet<QString> found;
    for (const QRegularExpressionMatch &match : name.globalMatch(text))
        found.insert(match.captured());
    return found;
}

QString readmeText()
{
    QFile readme(QStringLiteral(TOVREL_README));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(readme.readAll());
}

// The source text as the compiler sees its code: comments and the contents of string and
// character literals are blanked, so that a word in a comment or a text is not taken for a call.
QString codeOf(const QString &source)
{
    QString code = source;
    qsizetype i = 0;
    const auto blankUntil = [&code](qsizetype from, qsizetype to) {
        for (qsizetype j = from; j < to && j < code.size(); ++j) {
            if (code.at(j) != u'\n')
                code[j] = u' ';
        }
    };
    while (i < code.size()) {
        const QChar c = code.at(i);
        const QChar next = i + 1 < code.size() ? code.at(i + 1) : QChar();
        if (c == u'/' && next == u'/') {
            const qsizetype end = code.indexOf(u'\n', i);
            blankUntil(i, end < 0 ? code.size() : end);
            i = end < 0 ? code.size() : end;
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = code.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? code.size() : end + 2;
            blankUntil(i, stop);
            i = stop;
        } else if (c == u'R' && next == u'"') {
            // A raw string: R"delimiter( ... )delimiter"
            const qsizetype open = code.indexOf(u'(', i + 2);
            if (open < 0)
                break;
            const QString closing = u')' + code.mid(i + 2, open - i - 2) + u'"';
            const qsizetype end = code.indexOf(closing, open);
            const qsizetype stop = end < 0 ? code.size() : end + closing.size();
            blankUntil(i + 1, stop);
            i = stop;
        } else if (c == u'"' || c == u'\'') {
            qsizetype j = i + 1;
            while (j < code.size() && code.at(j) != c && code.at(j) != u'\n')
                j += code.at(j) == u'\\' ? 2 : 1;
            blankUntil(i + 1, j);
            i = j + 1;
        } else {
            ++i;
        }
    }
    return code;
}

// The ways C, C++ and Qt have of reading (or changing) the process's environment.
const QRegularExpression &environmentAccess()
{
    static const QRegularExpression access(QStringLiteral(
        "\\b(?:qgetenv|qEnvironmentVariable\\w*|(?:secure_)?getenv|qputenv|qunsetenv|setenv"
        "|unsetenv|putenv|clearenv|systemEnvironment)\\s*\\(|\\b_*environ\\b"));
    return access;
}

// The files under `folder` that reach the environment, each with its first such place.
QStringList filesReadingTheEnvironment(const QString &folder)
{
    QStringList found;
    QDirIterator files(folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            found.append(path + QStringLiteral(" (unreadable)"));
            continue;
        }
        const QRegularExpressionMatch match =
            environmentAccess().match(codeOf(QString::fromUtf8(file.readAll())));
        if (match.hasMatch())
            found.append(path.mid(folder.size() + 1) + QStringLiteral(": ") + match.captured());
    }
    found.sort();
    return found;
}

} // namespace

class tst_ProgramEnvironment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyVariableTheProgramNamesIsDocumented()
    {
        QFile program(QStringLiteral(TOVREL_BINARY));
        QVERIFY(program.open(QIODevice::ReadOnly));
        const uchar *mapped = program.map(0, program.size());
        QVERIFY(mapped);
        const QByteArray data = readOnlyData(
            QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), program.size()));
        QVERIFY(!data.isEmpty());

        QSet<QString> named = namesIn(textOf(data, 1, 0));
        for (qsizetype start : {0, 1})
            named += namesIn(textOf(data, 2, start));
        // The check sees the program's names in both forms: the tag library's path is looked up
        // by its bytes, the answer to the move offer by a Qt text.
        QVERIFY(named.contains(QStringLiteral("TOVREL_TAGS_PATH")));
        QVERIFY(named.contains(QStringLiteral("TOVREL_MOVE_ANSWER")));

        const QString readme = readmeText();
        QVERIFY(!readme.isEmpty());
        const QSet<QString> documented = namesIn(readme);
        QStringList undocumented = (named - documented).values();
        undocumented.sort();
        QVERIFY2(undocumented.isEmpty(),
                 qPrintable(QStringLiteral("not in the README: ") + undocumented.join(u' ')));
    }

    // Every variable the program reads, its own and the desktop's, is named in the README as a
    // variable (`NAME`).
    void everyVariableOfTheTableIsDocumented()
    {
        const QString readme = readmeText();
        QVERIFY(!readme.isEmpty());
        QStringList undocumented;
        for (const Environment::Variable variable : Environment::variables()) {
            const QString name = QString::fromLatin1(Environment::name(variable));
            if (!readme.contains(u'`' + name + u'`'))
                undocumented.append(name);
        }
        QVERIFY2(undocumented.isEmpty(),
                 qPrintable(QStringLiteral("not in the README: ") + undocumented.join(u' ')));
    }

    // The table is the whole of what the program reads: no source file but the table's own
    // reaches the environment any other way.
    void onlyTheTableReadsTheEnvironment()
    {
        const QString sources = QStringLiteral(TOVREL_SOURCE_DIR "/src");
        const QStringList found = filesReadingTheEnvironment(sources);
        // The scan sees the reads where they are (else it would pass on anything).
        QVERIFY2(found.size() >= 1
                     && found.first().startsWith(QStringLiteral("platform/Environment.cpp: ")),
                 qPrintable(found.join(u'\n')));
        QVERIFY2(found.size() == 1, qPrintable(found.join(u'\n')));
    }

    // What the scan takes for a read of the environment, and what it leaves alone.
    void theScanSeesEveryWayOfReading_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("reads");
        QTest::newRow("qgetenv") << "auto v = qgetenv(\"HOME\");" << true;
        QTest::newRow("qEnvironmentVariable") << "qEnvironmentVariable(name)" << true;
        QTest::newRow("qEnvironmentVariableIsSet") << "qEnvironmentVariableIsSet (\"X\")" << true;
        QTest::newRow("getenv") << "const char *v = ::getenv(\"X\");" << true;
        QTest::newRow("std::getenv") << "std::getenv(\"X\")" << true;
        QTest::newRow("secure_getenv") << "secure_getenv(\"X\")" << true;
        QTest::newRow("environ") << "for (char **e = environ; *e; ++e)" << true;
        QTest::newRow("systemEnvironment")
            << "QProcessEnvironment::systemEnvironment().value(x)" << true;
        QTest::newRow("qputenv") << "qputenv(\"X\", \"1\");" << true;
        QTest::newRow("in a comment") << "// qgetenv(\"HOME\") is not used here\nint x;" << false;
        QTest::newRow("in a block comment") << "/* getenv(\"X\") */ int x;" << false;
        QTest::newRow("in a text") << "auto s = QStringLiteral(\"setenv PATH (x)\");" << false;
        QTest::newRow("in a raw text") << "auto s = R\"(getenv(\"X\"))\";" << false;
        QTest::newRow("a name of its own") << "environment.value(x); myenviron = 1;" << false;
    }

    void theScanSeesEveryWayOfReading()
    {
        QFETCH(QString, code);
        QFETCH(bool, reads);
        QCOMPARE(environmentAccess().match(codeOf(code)).hasMatch(), reads);
    }
};

TOVREL_TEST_MAIN(tst_ProgramEnvironment)
#include "tst_ProgramEnvironment.moc"

// The program takes no command from its environment that its users are not told of: every
// TOVREL_ name the built program holds is one the README names. A hook for tests that the program
// itself obeyed would show here, as would a new variable nobody documented.

#include "TestEnvironment.h"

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

        QFile readme(QStringLiteral(TOVREL_README));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QSet<QString> documented = namesIn(QString::fromUtf8(readme.readAll()));
        QStringList undocumented = (named - documented).values();
        undocumented.sort();
        QVERIFY2(undocumented.isEmpty(),
                 qPrintable(QStringLiteral("not in the README: ") + undocumented.join(u' ')));
    }
};

TOVREL_TEST_MAIN(tst_ProgramEnvironment)
#include "tst_ProgramEnvironment.moc"

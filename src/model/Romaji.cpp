#include "Romaji.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <mecab.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

namespace
{

// The IPA dictionary in UTF-8, wherever the packaging put it. The EUC-JP build of the same
// dictionary would hand back readings in the wrong encoding, so only a UTF-8 one is taken.
bool isUtf8Dictionary(const QString &folder)
{
    if (!QFileInfo::exists(folder + QStringLiteral("/sys.dic")))
        return false;
    QFile rc(folder + QStringLiteral("/dicrc"));
    if (!rc.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = rc.readAll().toLower();
    return text.contains("config-charset = utf-8") || text.contains("config-charset=utf-8");
}

QString dicdirFromRc(const QString &rcPath)
{
    QFile rc(rcPath);
    if (!rc.open(QIODevice::ReadOnly))
        return QString();
    while (!rc.atEnd()) {
        const QString line = QString::fromUtf8(rc.readLine()).trimmed();
        if (line.startsWith(u';') || !line.startsWith(QLatin1String("dicdir")))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            return line.mid(equals + 1).trimmed();
    }
    return QString();
}

QString findDictionary()
{
    const QStringList candidates = {
        QStringLiteral("/var/lib/mecab/dic/ipadic-utf8"),
        QStringLiteral("/usr/lib/x86_64-linux-gnu/mecab/dic/ipadic-utf8"),
        QStringLiteral("/usr/lib/aarch64-linux-gnu/mecab/dic/ipadic-utf8"),
        QStringLiteral("/usr/lib/mecab/dic/ipadic-utf8"),
        QStringLiteral("/usr/share/mecab/dic/ipadic-utf8"),
        QStringLiteral("/usr/local/lib/mecab/dic/ipadic-utf8"),
        dicdirFromRc(QStringLiteral("/etc/mecabrc")),
        dicdirFromRc(QStringLiteral("/usr/local/etc/mecabrc")),
        QStringLiteral("/var/lib/mecab/dic/debian"),
    };
    for (const QString &candidate : candidates) {
        if (!candidate.isEmpty() && isUtf8Dictionary(candidate))
            return QFileInfo(candidate).canonicalFilePath();
    }
    return QString();
}

// The analyser's model, shared by every thread (MeCab's model is thread-safe; each call makes
// its own tagger and lattice). Null when no dictionary could be loaded.
MeCab::Model *model()
{
    static std::unique_ptr<MeCab::Model> instance;
    static std::once_flag once;
    std::call_once(once, [] {
        const QString dicdir = findDictionary();
        if (dicdir.isEmpty())
            return;
        // The dictionary's own dicrc doubles as the resource file, so a missing /etc/mecabrc
        // (or a user's ~/.mecabrc naming another dictionary) cannot get in the way.
        const QByteArray arguments = QByteArrayLiteral("-r ") + QFile::encodeName(dicdir)
            + QByteArrayLiteral("/dicrc -d ") + QFile::encodeName(dicdir);
        instance.reset(MeCab::createModel(arguments.constData()));
    });
    return instance.get();
}

struct Token
{
    QString text;
    bool isReading = false;
};

// The words of a text with the dictionary's reading of each (field 8 of an IPA entry), or their
// own text where there is none. Blanks between words are not tokens.
QList<Token> tokens(const QString &text)
{
    QList<Token> result;
    MeCab::Model *analyser = model();
    if (!analyser) {
        result.append(Token{text, false});
        return result;
    }
    std::unique_ptr<MeCab::Tagger> tagger(analyser->createTagger());
    std::unique_ptr<MeCab::Lattice> lattice(analyser->createLattice());
    if (!tagger || !lattice) {
        result.append(Token{text, false});
        return result;
    }
    const QByteArray utf8 = text.toUtf8();
    lattice->set_sentence(utf8.constData(), utf8.size());
    if (!tagger->parse(lattice.get())) {
        result.append(Token{text, false});
        return result;
    }
    for (const MeCab::Node *node = lattice->bos_node(); node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE || node->length == 0)
            continue;
        const QString surface = QString::fromUtf8(node->surface, node->length);
        const QStringList features = QString::fromUtf8(node->feature).split(u',');
        const QString reading = features.size() > 7 ? features.at(7) : QString();
        if (reading.isEmpty() || reading == u'*')
            result.append(Token{surface, false});
        else
            result.append(Token{reading, true});
    }
    return result;
}

// ICU transliterators are not safe to share between threads: one per thread.
icu::Transliterator *kanaToLatin()
{
    struct Holder
    {
        std::unique_ptr<icu::Transliterator> transliterator;
        bool made = false;
    };
    thread_local Holder holder;
    if (!holder.made) {
        holder.made = true;
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        holder.transliterator.reset(icu::Transliterator::createInstance(
            icu::UnicodeString(u"Katakana-Latin; Hiragana-Latin"), UTRANS_FORWARD, parseError,
            status));
        if (U_FAILURE(status))
            holder.transliterator.reset();
    }
    return holder.transliterator.get();
}

QString toLatin(const QString &text)
{
    icu::Transliterator *transliterator = kanaToLatin();
    if (!transliterator)
        return text;
    icu::UnicodeString buffer(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    transliterator->transliterate(buffer);
    return QString(reinterpret_cast<const QChar *>(buffer.getBuffer()), buffer.length());
}

QString stripDiacritics(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t cp = decomposed.at(i).unicode();
        qsizetype units = 1;
        if (decomposed.at(i).isHighSurrogate() && i + 1 < decomposed.size()) {
            cp = QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1));
            units = 2;
        }
        if (u_charType(UChar32(cp)) != U_NON_SPACING_MARK)
            result.append(QStringView(decomposed).mid(i, units));
        i += units - 1;
    }
    return result;
}

} // namespace

namespace Romaji
{

QString transcribe(const QString &text)
{
    if (text.isEmpty())
        return QString();
    QString reading;
    for (const Token &token : tokens(text))
        reading += token.text;
    QString latin = toLatin(reading);
    const QString stripped = stripDiacritics(latin);
    if (!stripped.isEmpty())
        latin = stripped;
    // Default (locale-independent) lower-casing, then every whitespace character goes.
    const QString lower = latin.toLower();
    QString result;
    result.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size(); ++i) {
        char32_t cp = lower.at(i).unicode();
        qsizetype units = 1;
        if (lower.at(i).isHighSurrogate() && i + 1 < lower.size()) {
            cp = QChar::surrogateToUcs4(lower.at(i), lower.at(i + 1));
            units = 2;
        }
        if (!u_isUWhiteSpace(UChar32(cp)))
            result.append(QStringView(lower).mid(i, units));
        i += units - 1;
    }
    return result;
}

} // namespace Romaji

/*
 * Tests BulkRename in two layers: newName, which turns one name and its options into a new name or
 * an invalid-pattern result, and preview, which does so for a list and adds a problem text to rows
 * that cannot be renamed. Tables of rows cover each mode, with replacing, matching, numbering and
 * casing building the options. preview asks a callback for the names on disk; FakeFolders plays
 * that part, so the tests need no files and can check which folders were asked for.
 */
#include "TestEnvironment.h"

#include "operations/BulkRename.h"

#include <QtTest>

#include <climits>

using Mode = BulkRenameOptions::Mode;
using CaseStyle = BulkRenameOptions::CaseStyle;

// Lets the options travel as a test data column. The macro has to stand outside any namespace and
// before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(BulkRenameOptions)

namespace
{

// The problem texts are written out here instead of being taken from BulkRename, so a changed
// wording there makes these tests fail.
const QString kInvalidPattern = QStringLiteral("正規表現が正しくありません。");
const QString kEmpty = QStringLiteral("名前を入力してください。");
const QString kSlash = QStringLiteral("名前に「/」は使えません。");
const QString kTooLong = QStringLiteral("名前が長すぎます。");
const QString kSameAsListed = QStringLiteral("ほかの項目と同じ名前になります。");
const QString kAlreadyPresent = QStringLiteral("同じ名前の項目がすでにあります。");

// Decomposes characters: é becomes e followed by U+0301, and ガ becomes カ followed by a voiced
// mark. The result looks the same but is a different QString, which is what the normalisation rows
// need.
QString nfd(const QString &text)
{
    return text.normalized(QString::NormalizationForm_D);
}

// The mode is not set because initial() already has replace, as optionsRecord checks. Starting
// from initial() keeps the fields of the other modes at their defaults.
BulkRenameOptions replacing(const QString &find, const QString &replacement,
                            bool caseSensitive = false, bool includeExtension = false)
{
    BulkRenameOptions options = BulkRenameOptions::initial();
    options.find = find;
    options.replacement = replacement;
    options.caseSensitive = caseSensitive;
    options.includeExtension = includeExtension;
    return options;
}

BulkRenameOptions matching(const QString &pattern, const QString &templ, bool caseSensitive = false,
                           bool includeExtension = false)
{
    BulkRenameOptions options = BulkRenameOptions::initial();
    options.mode = Mode::regex;
    options.pattern = pattern;
    // The trailing underscore is there because template is a keyword in C++.
    options.template_ = templ;
    options.caseSensitive = caseSensitive;
    options.includeExtension = includeExtension;
    return options;
}

// The item at zero-based position index gets start + index * step, padded with zeros to the given
// number of digits.
BulkRenameOptions numbering(const QString &prefix, qint64 start = 1, qint64 step = 1,
                            qint64 digits = 2)
{
    BulkRenameOptions options = BulkRenameOptions::initial();
    options.mode = Mode::sequence;
    options.prefix = prefix;
    options.start = start;
    options.step = step;
    options.digits = digits;
    return options;
}

BulkRenameOptions casing(CaseStyle style, bool includeExtension = false)
{
    BulkRenameOptions options = BulkRenameOptions::initial();
    options.mode = Mode::changeCase;
    options.caseStyle = style;
    options.includeExtension = includeExtension;
    return options;
}

// A path ending in "/" stands for a folder.
QList<BulkRename::Item> itemsAt(const QStringList &paths)
{
    // The slash stays in the URL, so preview also has to find the name of a folder in a path such
    // as "/t/b/".
    QList<BulkRename::Item> items;
    for (const QString &path : paths)
        items.append({QUrl::fromLocalFile(path), path.endsWith(u'/')});
    return items;
}

// Stands in for the folder listing: the names per folder path, and every folder asked for.
struct FakeFolders
{
    QVariantMap names; // folder path -> QStringList
    QStringList asked;

    BulkRename::OtherNames function()
    {
        // Holds a pointer to this object, which must therefore outlive the function. The folder is
        // noted before the answer is looked up, and one without an entry gives an empty set, as if
        // it held no other items.
        return [this](const QUrl &folder) {
            asked.append(folder.toLocalFile());
            const QStringList list = names.value(folder.toLocalFile()).toStringList();
            return QSet<QString>(list.begin(), list.end());
        };
    }
};

// Folds both outcomes into one string, so a table needs a single expected column. The marker is
// not an expected name in any table, so an invalid pattern shows up as a mismatch.
QString nameOrFailure(const BulkRename::NewNameResult &result)
{
    if (const QString *name = std::get_if<QString>(&result))
        return *name;
    return QStringLiteral("<invalid pattern>");
}

} // namespace

class tst_BulkRename : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void optionsRecord();
    void replace_data();
    void replace();
    void regex_data();
    void regex();
    void invalidPattern_data();
    void invalidPattern();
    void runawayPatternFails();
    void sequence_data();
    void sequence();
    void changeCase_data();
    void changeCase();
    void previewProblems_data();
    void previewProblems();
    void previewRowsCarryItemAndOldName();
    void previewListsEachFolderOnceAndOnlyWhenNeeded();
    void previewNumbersAcrossFolders();
};

void tst_BulkRename::optionsRecord()
{
    const BulkRenameOptions initial = BulkRenameOptions::initial();
    QCOMPARE(initial.mode, Mode::replace);
    QVERIFY(initial.find.isEmpty() && initial.replacement.isEmpty() && initial.pattern.isEmpty()
            && initial.template_.isEmpty() && initial.prefix.isEmpty());
    QCOMPARE(initial.caseSensitive, false);
    QCOMPARE(initial.start, qint64(1));
    QCOMPARE(initial.step, qint64(1));
    QCOMPARE(initial.digits, qint64(2));
    QCOMPARE(initial.caseStyle, CaseStyle::lower);
    QCOMPARE(initial.includeExtension, false);

    QStringList modes;
    // Each value goes to its text and back, and the collected list also fixes the spelling and the
    // order.
    for (const Mode mode : BulkRenameOptions::allModes) {
        modes.append(BulkRenameOptions::toString(mode));
        QVERIFY(BulkRenameOptions::modeFromString(modes.last()) == mode);
    }
    QCOMPARE(modes, (QStringList{"replace", "regex", "sequence", "changeCase"}));
    QStringList styles;
    for (const CaseStyle style : BulkRenameOptions::allCaseStyles) {
        styles.append(BulkRenameOptions::toString(style));
        QVERIFY(BulkRenameOptions::caseStyleFromString(styles.last()) == style);
    }
    QCOMPARE(styles, (QStringList{"lower", "upper", "capitalized"}));
    // Reading respects case, and unknown text gives no value instead of a default mode.
    QVERIFY(!BulkRenameOptions::modeFromString("Replace"));

    // Compared field by field: a field of another mode still counts.
    BulkRenameOptions other = initial;
    other.prefix = "img_";
    QVERIFY(other != initial);
    other.prefix.clear();
    QVERIFY(other == initial);
}

void tst_BulkRename::replace_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDirectory");
    QTest::addColumn<BulkRenameOptions>("options");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty find leaves the name")
        << "a.txt" << false << replacing("", "x") << "a.txt";
    QTest::newRow("a space is something to find")
        << "a b c.txt" << false << replacing(" ", "_") << "a_b_c.txt";
    // For a file the part from the last dot on is set aside and put back afterwards, so only "a"
    // is searched here.
    QTest::newRow("extension set aside") << "a.txt" << false << replacing("txt", "md") << "a.txt";
    QTest::newRow("extension included")
        << "a.txt" << false << replacing("txt", "md", false, true) << "a.md";
    QTest::newRow("case ignored") << "Banana.txt" << false << replacing("A", "x") << "Bxnxnx.txt";
    QTest::newRow("case respected")
        << "Banana.txt" << false << replacing("A", "x", true) << "Banana.txt";
    // Matches are taken at positions 0 and 2, the search going on behind each one. The fifth a has
    // no partner and stays.
    QTest::newRow("left to right without overlap")
        << "aaaaa" << false << replacing("aa", "b") << "bba";
    // Inserted text is not searched again; otherwise this replacement would have no end.
    QTest::newRow("replacement may contain the text found")
        << "ab.txt" << false << replacing("a", "aa") << "aab.txt";
    // The base becomes empty and the extension is put back, so the result is a name of its own and
    // not an empty one.
    QTest::newRow("removed to the dot") << "a.txt" << false << replacing("a", "") << ".txt";
    QTest::newRow("whole name removed")
        << "a.txt" << false << replacing("a.txt", "", false, true) << "";
    // For a folder a dot starts no extension, so "2024" is within reach.
    QTest::newRow("folder searched whole")
        << "Photos.2024" << true << replacing("2024", "2025") << "Photos.2025";
    QTest::newRow("only the last extension set aside")
        << "archive.tar.gz" << false << replacing("tar", "zip") << "archive.zip.gz";
    QTest::newRow("last extension out of reach")
        << "archive.tar.gz" << false << replacing("gz", "xz") << "archive.tar.gz";
    // A dot at the very start does not start an extension.
    QTest::newRow("leading dot name searched whole")
        << ".bashrc" << false << replacing("bash", "zsh") << ".zshrc";
    // With nothing behind it the last dot starts no extension either, so it can be found itself.
    QTest::newRow("trailing dot name searched whole")
        << "notes." << false << replacing(".", "!") << "notes!";

    // Canonically equivalent spellings find each other; what is not replaced keeps its spelling.
    QTest::newRow("precomposed finds decomposed")
        << nfd("café.txt") << false << replacing("café", "tea") << "tea.txt";
    QTest::newRow("precomposed finds decomposed, case respected")
        << nfd("Café.txt") << false << replacing("é", "e", true) << "Cafe.txt";
    QTest::newRow("decomposed finds precomposed")
        << "café.txt" << false << replacing(nfd("café"), "tea") << "tea.txt";
    // The accented letters outside the match are copied as they were. Normalising the whole name
    // would respell parts the user did not touch.
    QTest::newRow("untouched part keeps its decomposed spelling")
        << nfd("résumé draft.txt") << false << replacing("draft", "final")
        << nfd("résumé final.txt");
    // Once decomposed, é begins with a plain e. A match must end where a character ends, so the e
    // is not taken out from under its accent.
    QTest::newRow("a base letter does not match inside an accented one")
        << "café.txt" << false << replacing("e", "x") << "café.txt";
    QTest::newRow("case ignored on accented letters")
        << nfd("ÉCOLE.txt") << false << replacing("école", "school") << "school.txt";
    // Folding has to treat Σ, σ and the final ς as one letter, since the same capital stands for
    // both small forms.
    QTest::newRow("Greek final sigma matches any sigma")
        << "ΣΟΦΟΣ.txt" << false << replacing("σοφος", "sophos") << "sophos.txt";
    QTest::newRow("Japanese") << "写真_2024.jpg" << false << replacing("写真", "photo")
                              << "photo_2024.jpg";
    QTest::newRow("kana with voiced mark in either form")
        << nfd("テストガイド.txt") << false << replacing("ガイド", "案内") << "テスト案内.txt";
    QTest::newRow("full-width letters ignore case")
        << "ＡＢＣ.txt" << false << replacing("ａｂｃ", "abc") << "abc.txt";
    QTest::newRow("emoji sequence found whole")
        << "👨‍👩‍👧 trip.jpg" << false << replacing("👨‍👩‍👧", "family")
        << "family trip.jpg";
    // The sequence is three emoji held together by zero-width joiners. It counts as one character,
    // so a match on its first part alone is refused.
    QTest::newRow("part of an emoji sequence not found")
        << "👨‍👩‍👧 trip.jpg" << false << replacing("👨", "man")
        << "👨‍👩‍👧 trip.jpg";
    // A flag is two code points, so the four here have to be taken as two pairs.
    QTest::newRow("flag found whole") << "🇯🇵🇯🇵.txt" << false << replacing("🇯🇵", "JP") << "JPJP.txt";
}

// regex and changeCase call this body too, so their tables must keep these four column names and
// types. QFETCH reads the row of the running test. The index is 0 because only the numbering rows
// depend on it.
void tst_BulkRename::replace()
{
    QFETCH(QString, name);
    QFETCH(bool, isDirectory);
    QFETCH(BulkRenameOptions, options);
    QFETCH(QString, expected);

    QCOMPARE(nameOrFailure(BulkRename::newName(name, isDirectory, 0, options)), expected);
}

void tst_BulkRename::regex_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDirectory");
    QTest::addColumn<BulkRenameOptions>("options");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty pattern leaves the name")
        << "a.txt" << false << matching("", "x") << "a.txt";
    QTest::newRow("group reference")
        << "IMG_1234.JPG" << false << matching("IMG_(\\d+)", "photo-$1") << "photo-1234.JPG";
    QTest::newRow("case ignored") << "IMG_1.JPG" << false << matching("img", "pic") << "pic_1.JPG";
    QTest::newRow("case respected")
        << "IMG_1.JPG" << false << matching("img", "pic", true) << "IMG_1.JPG";
    QTest::newRow("whole match") << "abc.txt" << false << matching("b", "[$0]") << "a[b]c.txt";
    QTest::newRow("every match replaced")
        << "a1b22c333.txt" << false << matching("\\d+", "#") << "a#b#c#.txt";
    // The template is \$1 once C++ has read the literal; the backslash takes the meaning from the
    // dollar and disappears.
    QTest::newRow("escaped dollar is literal")
        << "abc" << false << matching("(b)", "\\$1") << "a$1c";
    // The template is \\$1: the first backslash makes the second literal, and $1 is then a normal
    // reference that inserts b.
    QTest::newRow("escaped backslash is literal")
        << "abc" << false << matching("(b)", "\\\\$1") << "a\\bc";
    // A dollar is special only directly before a digit, so $x and the braced form are copied as
    // text.
    QTest::newRow("dollar without digit is copied")
        << "abc" << false << matching("b", "$x${1}") << "a$x${1}c";
    // There is one group, so $10 is read as group 1 followed by the character 0.
    QTest::newRow("group number stops where no group exists")
        << "abc" << false << matching("(b)", "$10") << "ab0c";
    // With eleven groups the second digit belongs to the number: $11 is k and $10 is j. Compare
    // the row above, where the same text means something else.
    QTest::newRow("two-digit group number")
        << "abcdefghijk" << false << matching("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "$11$10")
        << "kj";
    // The first digit is taken as a group number even if there is no such group, and the reference
    // then vanishes.
    QTest::newRow("missing group inserts nothing")
        << "abc" << false << matching("(b)", "<$2>") << "a<>c";
    // The match came from the second alternative, so group 1 took no part and counts as empty.
    QTest::newRow("group outside the match inserts nothing")
        << "b" << false << matching("(a)|(b)", "[$1|$2]") << "[|b]";
    // The pattern matches the empty text before a, b and c and at the end, which makes four
    // dashes. The search must step on after an empty match or it would not finish.
    QTest::newRow("empty matches everywhere") << "abc" << false << matching("x*", "-") << "-a-b-c-";
    QTest::newRow("anchor at the start of the base")
        << "report.txt" << false << matching("^", "2024_") << "2024_report.txt";
    // The pattern sees the base alone, so its end is before ".txt".
    QTest::newRow("anchor at the end of the base")
        << "report.txt" << false << matching("$", "_v2") << "report_v2.txt";
    QTest::newRow("extension included")
        << "a.TXT" << false << matching("\\.txt$", ".md", false, true) << "a.md";
    QTest::newRow("extension out of reach")
        << "a.TXT" << false << matching("\\.txt$", ".md") << "a.TXT";
    QTest::newRow("folder searched whole")
        << "Photos.2024" << true << matching("\\.(\\d+)$", " ($1)") << "Photos (2024)";
    QTest::newRow("Japanese with groups")
        << "第12話.mp4" << false << matching("第(\\d+)話", "Episode $1") << "Episode 12.mp4";
    QTest::newRow("script property")
        << "ひらがなABC.txt" << false << matching("\\p{Hiragana}+", "kana-") << "kana-ABC.txt";
    // The emoji takes two UTF-16 units in a QString. Matching by unit would give three dashes
    // instead of two.
    QTest::newRow("dot matches a whole code point")
        << "😀a.txt" << false << matching(".", "-") << "--.txt";
    // The backslash covers the whole code point, both of its UTF-16 units, so no half character is
    // left.
    QTest::newRow("escaped emoji in the template")
        << "a.txt" << false << matching("a", "\\😀") << "😀.txt";
    QTest::newRow("case ignored beyond ASCII")
        << "ÉTÉ.txt" << false << matching("été", "summer") << "summer.txt";
}

void tst_BulkRename::regex()
{
    replace();
}

void tst_BulkRename::invalidPattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("lone opening parenthesis") << "(";
    QTest::newRow("unclosed set") << "[a-";
    QTest::newRow("nothing to repeat") << "*";
    QTest::newRow("bad interval") << "a{2,1}";
    QTest::newRow("unknown property") << "\\p{NoSuchScript}";
}

void tst_BulkRename::invalidPattern()
{
    QFETCH(QString, pattern);
    const BulkRenameOptions options = matching(pattern, "x");
    QVERIFY(std::holds_alternative<BulkRename::InvalidPattern>(
        BulkRename::newName("a.txt", false, 0, options)));

    FakeFolders folders;
    const QList<BulkRenamePreview> previews =
        BulkRename::preview(itemsAt({"/t/a.txt", "/t/b/"}), options, folders.function());
    QCOMPARE(previews.size(), 2);
    for (const BulkRenamePreview &row : previews) {
        // The pattern is shared by the whole list, so each row keeps its name and carries the same
        // problem.
        QCOMPARE(row.newName, row.oldName);
        QCOMPARE(row.problem.value_or(QString()), kInvalidPattern);
    }
    // A row with a problem is not compared with the disk, so no folder needs to be listed.
    QVERIFY(folders.asked.isEmpty());
}

void tst_BulkRename::runawayPatternFails()
{
    // Nested repetition backtracks exponentially on a long name that almost matches; the preview
    // runs at every keystroke, so it must give up instead of hanging the window: it ends, and
    // says the pattern cannot be used, where a full match would take longer than the machine has.
    const QString name = QString(40, u'a') + u'!';
    // The forty letters can be divided among the repeated group in 2 to the power of 39 ways, and
    // each fails at the "!". The empty function is allowed in place of a folder listing.
    const QList<BulkRenamePreview> previews =
        BulkRename::preview(itemsAt({"/t/" + name, "/t/b.txt"}), matching("^(a+)+$", "x"), {});
    QCOMPARE(previews[0].newName, name);
    QCOMPARE(previews[0].problem.value_or(QString()), kInvalidPattern);
    // Only the name that ran away is marked. The pattern itself compiles, so b.txt, which simply
    // does not match, stays unchanged and without a problem.
    QCOMPARE(previews[1].newName, QString("b.txt"));
    QVERIFY(!previews[1].problem);
}

void tst_BulkRename::sequence_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDirectory");
    QTest::addColumn<qint64>("index");
    QTest::addColumn<BulkRenameOptions>("options");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first") << "x.jpg" << false << qint64(0) << numbering("img_") << "img_01.jpg";
    QTest::newRow("second") << "y.png" << false << qint64(1) << numbering("img_") << "img_02.png";
    QTest::newRow("no extension") << "z" << false << qint64(2) << numbering("img_") << "img_03";
    // The width is a minimum: 100 has three digits and is not cut down to two.
    QTest::newRow("longer than the width")
        << "x.jpg" << false << qint64(0) << numbering("img_", 100) << "img_100.jpg";
    QTest::newRow("width below 1 counts as 1")
        << "x.jpg" << false << qint64(0) << numbering("img_", 1, 1, 0) << "img_1.jpg";
    QTest::newRow("negative width counts as 1")
        << "x.jpg" << false << qint64(0) << numbering("img_", 7, 1, -4) << "img_7.jpg";
    QTest::newRow("width above 10 counts as 10")
        << "x.jpg" << false << qint64(0) << numbering("img_", 1, 1, 12) << "img_0000000001.jpg";
    // 10 + 4 * 5 = 30, filled up to three digits.
    QTest::newRow("step") << "x.jpg" << false << qint64(4) << numbering("", 10, 5, 3) << "030.jpg";
    // 1 + 3 * -1 = -2. The sign takes one of the three places, which leaves room for a single
    // zero.
    QTest::newRow("minus sign inside the width")
        << "x.jpg" << false << qint64(3) << numbering("n", 1, -1, 3) << "n-02.jpg";
    // -100 + 3 = -97, already three characters where two were asked for, so no zero is added.
    QTest::newRow("negative number longer than the width")
        << "x.jpg" << false << qint64(3) << numbering("n", -100, 1, 2) << "n-97.jpg";
    QTest::newRow("empty prefix") << "x.jpg" << false << qint64(0) << numbering("") << "01.jpg";
    QTest::newRow("Japanese prefix")
        << "写真.jpeg" << false << qint64(0) << numbering("旅行_") << "旅行_01.jpeg";
    QTest::newRow("folder has no extension")
        << "Photos.2024" << true << qint64(0) << numbering("img_") << "img_01";
    QTest::newRow("last extension kept")
        << "archive.tar.gz" << false << qint64(0) << numbering("a") << "a01.gz";
    QTest::newRow("leading dot name has no extension")
        << ".bashrc" << false << qint64(0) << numbering("a") << "a01";
    // The number replaces the base alone. This mode ignores includeExtension, so the file keeps
    // its type either way.
    BulkRenameOptions withExtension = numbering("img_");
    withExtension.includeExtension = true;
    QTest::newRow("extension kept even when included")
        << "x.jpg" << false << qint64(0) << withExtension << "img_01.jpg";
    // The largest 64-bit number plus 1 turns into the smallest. A plain signed addition would be
    // undefined behaviour here, so a change to the sum has to keep the wrap defined.
    QTest::newRow("wraps instead of overflowing")
        << "x" << false << qint64(1) << numbering("", LLONG_MAX, 1, 2) << "-9223372036854775808";
}

// Has a body of its own because the index is a column here, while replace passes 0.
void tst_BulkRename::sequence()
{
    QFETCH(QString, name);
    QFETCH(bool, isDirectory);
    QFETCH(qint64, index);
    QFETCH(BulkRenameOptions, options);
    QFETCH(QString, expected);
    QCOMPARE(nameOrFailure(BulkRename::newName(name, isDirectory, index, options)), expected);
}

void tst_BulkRename::changeCase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDirectory");
    QTest::addColumn<BulkRenameOptions>("options");
    QTest::addColumn<QString>("expected");

    QTest::newRow("lower, extension set aside")
        << "Hello World.TXT" << false << casing(CaseStyle::lower) << "hello world.TXT";
    QTest::newRow("lower, extension included")
        << "Hello World.TXT" << false << casing(CaseStyle::lower, true) << "hello world.txt";
    QTest::newRow("upper") << "Hello World.txt" << false << casing(CaseStyle::upper)
                           << "HELLO WORLD.txt";
    // The rest of a word is lowered as well as its first letter raised, so "wORLD" becomes
    // "World".
    QTest::newRow("capitalized") << "hello wORLD.txt" << false << casing(CaseStyle::capitalized)
                                 << "Hello World.txt";
    QTest::newRow("capitalized, extension included")
        << "hello wORLD.TXT" << false << casing(CaseStyle::capitalized, true) << "Hello World.txt";
    // Words are divided by white space of any kind, and the separators themselves are kept
    // unchanged, the pair \r\n included.
    QTest::newRow("capitalized across tabs and line ends")
        << "one\ttwo\nthree\r\nfour" << false << casing(CaseStyle::capitalized)
        << "One\tTwo\nThree\r\nFour";
    QTest::newRow("capitalized keeps runs of spaces")
        << "  a  b " << false << casing(CaseStyle::capitalized) << "  A  B ";
    QTest::newRow("capitalized after an ideographic space")
        << "tokyo\u3000trip.jpg" << false << casing(CaseStyle::capitalized)
        << "Tokyo\u3000Trip.jpg";
    // Underscore and hyphen belong to the word, so "file" is not raised and "NAME" is lowered.
    QTest::newRow("capitalized, punctuation does not split words")
        << "my_file-NAME.txt" << false << casing(CaseStyle::capitalized) << "My_file-name.txt";
    // The digit is the first character of the word and has no upper case; the letters behind it
    // are lowered like the rest.
    QTest::newRow("capitalized, digit first")
        << "1ST PLACE" << false << casing(CaseStyle::capitalized) << "1st Place";
    // The first character is e together with its combining accent. Raising it must keep the two in
    // place and in the decomposed form.
    QTest::newRow("capitalized keeps the accent with its letter")
        << nfd("école") << false << casing(CaseStyle::capitalized) << nfd("École");
    // The emoji is the first character of its word, so "smile" counts as the rest and stays small.
    QTest::newRow("capitalized behind an emoji")
        << "😀smile FACE" << false << casing(CaseStyle::capitalized) << "😀smile Face";
    // One letter becomes two, so the code must not assume that a name keeps its length.
    QTest::newRow("upper lengthens sharp s")
        << "straße.txt" << false << casing(CaseStyle::upper) << "STRASSE.txt";
    // Turkish rules would give a dotted capital; the result must not depend on the language of the
    // machine.
    QTest::newRow("upper of i ignores the locale")
        << "istanbul" << false << casing(CaseStyle::upper) << "ISTANBUL";
    // The full Unicode mapping gives two code points, i and a combining dot above.
    QTest::newRow("lower of dotted capital I ignores the locale")
        << "İ" << false << casing(CaseStyle::lower) << "i\u0307";
    // Σ becomes ς at the end of a word and σ elsewhere. This needs the whole base as context, so
    // the letters cannot be lowered one at a time.
    QTest::newRow("lower Greek final sigma")
        << "ΟΔΟΣ.txt" << false << casing(CaseStyle::lower) << "οδος.txt";
    QTest::newRow("decomposed spelling kept")
        << nfd("ÉTÉ.TXT") << false << casing(CaseStyle::lower) << nfd("été.TXT");
    QTest::newRow("Japanese unchanged")
        << "日本語ファイル.txt" << false << casing(CaseStyle::upper) << "日本語ファイル.txt";
    QTest::newRow("full-width letters")
        << "ＡＢＣ.txt" << false << casing(CaseStyle::lower) << "ａｂｃ.txt";
    QTest::newRow("folder changed whole")
        << "Photos.RAW" << true << casing(CaseStyle::lower) << "photos.raw";
    QTest::newRow("trailing dot name changed whole")
        << "NOTES." << false << casing(CaseStyle::lower) << "notes.";
}

void tst_BulkRename::changeCase()
{
    replace();
}

// A row shows one problem, and these cases fix which comes first: a name that is invalid in
// itself, then a clash within the list, then a name on disk. Names are compared without regard to
// case or normalisation.
void tst_BulkRename::previewProblems_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<BulkRenameOptions>("options");
    QTest::addColumn<QVariantMap>("present"); // folder -> names on disk not in the list
    QTest::addColumn<QStringList>("newNames");
    QTest::addColumn<QStringList>("problems"); // "" for none

    // The limit is counted in UTF-8 bytes, of which あ takes three, so 85 of them reach 255 exactly
    // and one more letter passes it.
    const QString long255 = QString(85, u'あ');         // 255 UTF-8 bytes
    const QString long256 = QString(85, u'あ') + u'a';  // 256 UTF-8 bytes
    const QString emoji252 = QString("😀").repeated(63); // 252 UTF-8 bytes

    QTest::newRow("empty find: nothing changes, nothing wrong")
        << QStringList{"/t/a.txt", "/t/b.txt"} << replacing("", "x") << QVariantMap{}
        << QStringList{"a.txt", "b.txt"} << QStringList{"", ""};
    QTest::newRow("empty pattern: nothing changes, nothing wrong")
        << QStringList{"/t/a.txt", "/t/b.txt"} << matching("", "x") << QVariantMap{}
        << QStringList{"a.txt", "b.txt"} << QStringList{"", ""};
    QTest::newRow("empty name") << QStringList{"/t/a.txt"} << replacing("a.txt", "", false, true)
                                << QVariantMap{} << QStringList{""} << QStringList{kEmpty};
    // White space alone counts as no name, although the string is not empty.
    QTest::newRow("only white space")
        << QStringList{"/t/ab"} << replacing("ab", " \t\n") << QVariantMap{} << QStringList{" \t\n"}
        << QStringList{kEmpty};
    QTest::newRow("slash") << QStringList{"/t/a-b.txt"} << replacing("-", "/") << QVariantMap{}
                           << QStringList{"a/b.txt"} << QStringList{kSlash};
    QTest::newRow("dot") << QStringList{"/t/x"} << replacing("x", ".") << QVariantMap{}
                         << QStringList{"."} << QStringList{"「.」は名前として使えません。"};
    QTest::newRow("dot dot") << QStringList{"/t/x"} << replacing("x", "..") << QVariantMap{}
                             << QStringList{".."} << QStringList{"「..」は名前として使えません。"};
    QTest::newRow("255 bytes is fine") << QStringList{"/t/x"} << replacing("x", long255)
                                       << QVariantMap{} << QStringList{long255} << QStringList{""};
    QTest::newRow("256 bytes is too long")
        << QStringList{"/t/x"} << replacing("x", long256) << QVariantMap{} << QStringList{long256}
        << QStringList{kTooLong};
    // 252 bytes and the four of ".txt" make 256. Counted in QString units the name would be only
    // 130 long and would pass.
    QTest::newRow("emoji counted in bytes")
        << QStringList{"/t/x.txt"} << replacing("x", emoji252) << QVariantMap{}
        << QStringList{emoji252 + ".txt"} << QStringList{kTooLong};
    // Both rows become "a/" and would also clash, yet the slash is what they report.
    QTest::newRow("validation comes before clashes")
        << QStringList{"/t/a-1", "/t/a-2"} << matching("-\\d", "/") << QVariantMap{}
        << QStringList{"a/", "a/"} << QStringList{kSlash, kSlash};

    QTest::newRow("two listed items meet, case ignored")
        << QStringList{"/t/x.TXT", "/t/y.txt"} << matching("^[xy]", "a") << QVariantMap{}
        << QStringList{"a.TXT", "a.txt"} << QStringList{kSameAsListed, kSameAsListed};
    QTest::newRow("same new name in two folders is fine")
        << QStringList{"/t/x.txt", "/u/y.txt"} << matching("^[xy]", "a") << QVariantMap{}
        << QStringList{"a.txt", "a.txt"} << QStringList{"", ""};
    // Only the row that moves onto the name is marked; the one that keeps its name has done
    // nothing wrong.
    QTest::newRow("new name of one is the kept name of another")
        << QStringList{"/t/b.txt", "/t/a.txt"} << replacing("b", "a") << QVariantMap{}
        << QStringList{"a.txt", "a.txt"} << QStringList{kSameAsListed, ""};
    // Each new name is the old name of the other item, which gives it up in the same run. Old
    // names of items that change must therefore not count as taken.
    QTest::newRow("swapped names are fine")
        << QStringList{"/t/02.txt", "/t/01.txt"} << numbering("") << QVariantMap{}
        << QStringList{"01.txt", "02.txt"} << QStringList{"", ""};
    // 01 moves to 02 while 02 moves to 03 and so on. The new names are compared with one another,
    // not with the old ones.
    QTest::newRow("a shifted run is fine")
        << QStringList{"/t/01.jpg", "/t/02.jpg", "/t/03.jpg"} << numbering("", 2) << QVariantMap{}
        << QStringList{"02.jpg", "03.jpg", "04.jpg"} << QStringList{"", "", ""};
    // Without regard to case the new name equals the item's own old name, which must not count as
    // a clash with itself.
    QTest::newRow("case-only change is fine")
        << QStringList{"/t/a.txt"} << casing(CaseStyle::upper)
        << QVariantMap{{"/t", QStringList{"b.txt"}}} << QStringList{"A.txt"} << QStringList{""};
    QTest::newRow("name on disk in another case")
        << QStringList{"/t/x.txt"} << replacing("x", "a")
        << QVariantMap{{"/t", QStringList{"A.TXT"}}} << QStringList{"a.txt"}
        << QStringList{kAlreadyPresent};
    QTest::newRow("name on disk in another folder is fine")
        << QStringList{"/t/x.txt"} << replacing("x", "a")
        << QVariantMap{{"/u", QStringList{"a.txt"}}} << QStringList{"a.txt"} << QStringList{""};
    QTest::newRow("name on disk in the other normalisation")
        << QStringList{"/t/x.txt"} << replacing("x", "café")
        << QVariantMap{{"/t", QStringList{nfd("CAFÉ.txt")}}} << QStringList{"café.txt"}
        << QStringList{kAlreadyPresent};
    QTest::newRow("Japanese name on disk")
        << QStringList{"/t/x.txt"} << replacing("x", "資料")
        << QVariantMap{{"/t", QStringList{"資料.txt"}}} << QStringList{"資料.txt"}
        << QStringList{kAlreadyPresent};
    // The comparison does not expand ß to ss, although upper-casing in changeCase does, so these
    // stay two different names.
    QTest::newRow("sharp s and double s do not meet")
        << QStringList{"/t/x.txt"} << replacing("x", "strasse")
        << QVariantMap{{"/t", QStringList{"STRAßE.txt"}}} << QStringList{"strasse.txt"}
        << QStringList{""};
    // The second item keeps its name and is free of blame; the first is marked although the two
    // spellings differ as strings.
    QTest::newRow("listed items in the two normalisations meet")
        << QStringList{"/t/x.txt", nfd("/t/café.txt")} << replacing("x", "café") << QVariantMap{}
        << QStringList{"café.txt", nfd("café.txt")} << QStringList{kSameAsListed, ""};
    // The replacement only respells é, so old and new name are equivalent and the row counts as
    // unchanged. The equivalent name on disk is then no clash.
    QTest::newRow("changed only in normalisation counts as unchanged")
        << QStringList{nfd("/t/café.txt"), "/t/x.txt"} << replacing("é", "é")
        << QVariantMap{{"/t", QStringList{"café.txt"}}} << QStringList{"café.txt", "x.txt"}
        << QStringList{"", ""};
    // Both reasons apply to both rows, and the clash within the list is the one reported.
    QTest::newRow("clash among listed wins over a name on disk")
        << QStringList{"/t/x.txt", "/t/X.txt"} << replacing("x", "a")
        << QVariantMap{{"/t", QStringList{"a.txt"}}} << QStringList{"a.txt", "a.txt"}
        << QStringList{kSameAsListed, kSameAsListed};
}

void tst_BulkRename::previewProblems()
{
    QFETCH(QStringList, paths);
    QFETCH(BulkRenameOptions, options);
    QFETCH(QVariantMap, present);
    QFETCH(QStringList, newNames);
    QFETCH(QStringList, problems);

    FakeFolders folders;
    folders.names = present;
    const QList<BulkRenamePreview> previews =
        BulkRename::preview(itemsAt(paths), options, folders.function());
    // Checked first: preview answers with one row per item, and the lists below are compared in
    // the order of the paths.
    QCOMPARE(previews.size(), paths.size());
    QStringList gotNames;
    QStringList gotProblems;
    for (const BulkRenamePreview &row : previews) {
        gotNames.append(row.newName);
        gotProblems.append(row.problem.value_or(QString()));
    }
    QCOMPARE(gotNames, newNames);
    QCOMPARE(gotProblems, problems);
}

void tst_BulkRename::previewRowsCarryItemAndOldName()
{
    const QList<BulkRename::Item> items = {
        {QUrl::fromLocalFile("/t/Photos.2024/"), true},
        {QUrl::fromLocalFile("/t/レポート.TXT"), false},
    };
    // The slash at the end of the folder's path is not part of its old name. Being a folder, it is
    // lowered whole, while the file keeps ".TXT" and has no other letter to lower, so its row is
    // unchanged.
    const QList<BulkRenamePreview> previews =
        BulkRename::preview(items, casing(CaseStyle::lower), {});
    const QList<BulkRenamePreview> expected = {
        {items[0].url, "Photos.2024", "photos.2024", std::nullopt},
        {items[1].url, "レポート.TXT", "レポート.TXT", std::nullopt},
    };
    QCOMPARE(previews, expected);
    QCOMPARE(previews[1].id(), QString("/t/レポート.TXT"));
}

void tst_BulkRename::previewListsEachFolderOnceAndOnlyWhenNeeded()
{
    FakeFolders folders;
    folders.names = {{"/t/a", QStringList{"z.txt"}}, {"/t/b", QStringList{"1.txt"}}};
    const QList<BulkRename::Item> items = itemsAt({
        "/t/a/x1.txt",   // changes: lists /t/a
        "/t/a/x2.txt",   // changes: /t/a already known
        "/t/b/keep.txt", // unchanged: /t/b is not needed
        "/t/c/x",        // becomes empty, a problem: /t/c is not needed
        "/t/d/x3.txt",   // clashes with the next: /t/d is not needed
        "/t/d/X3.txt",
    });
    // With case ignored this strips the x: x1 gives 1, x alone gives an empty name, and x3 and X3
    // both give 3. "keep" does not match and stays.
    const BulkRenameOptions options = matching("^x(\\d*)$", "$1");
    const QList<BulkRenamePreview> first = BulkRename::preview(items, options, folders.function());
    // A single entry shows both rules: the two changing items in /t/a share one listing, and the
    // other three folders were not asked for.
    QCOMPARE(folders.asked, QStringList{"/t/a"});
    QStringList problems;
    for (const BulkRenamePreview &row : first)
        problems.append(row.problem.value_or(QString()));
    QCOMPARE(problems, (QStringList{"", "", "", kEmpty, kSameAsListed, kSameAsListed}));
    QCOMPARE(first[0].newName, QString("1.txt"));

    // Nothing is remembered from one call to the next: a name that appeared meanwhile counts.
    folders.names = {{"/t/a", QStringList{"1.TXT"}}};
    folders.asked.clear();
    const QList<BulkRenamePreview> second = BulkRename::preview(items, options, folders.function());
    QCOMPARE(folders.asked, QStringList{"/t/a"});
    // x1.txt becomes 1.txt, which meets the 1.TXT that is now on disk; x2.txt becomes 2.txt and
    // stays free.
    QCOMPARE(second[0].problem.value_or(QString()), kAlreadyPresent);
    QVERIFY(!second[1].problem);

    // Without a listing function the preview still answers, reporting no name on disk.
    const QList<BulkRenamePreview> unlisted = BulkRename::preview(items, options, {});
    QVERIFY(!unlisted[0].problem);
}

// The position counts through the whole list and does not restart with a folder: r.jpg, the first
// in /t/b, is at index 2 and gets 10 + 2 * 10 = 30.
void tst_BulkRename::previewNumbersAcrossFolders()
{
    const QList<BulkRenamePreview> previews = BulkRename::preview(
        itemsAt({"/t/a/p.jpg", "/t/a/q.jpg", "/t/b/r.jpg", "/t/b/s.jpg", "/t/c/t.jpg"}),
        numbering("img_", 10, 10, 3), {});
    QStringList names;
    for (const BulkRenamePreview &row : previews)
        names.append(row.newName);
    QCOMPARE(
        names,
        (QStringList{"img_010.jpg", "img_020.jpg", "img_030.jpg", "img_040.jpg", "img_050.jpg"}));
}

TOVREL_TEST_MAIN(tst_BulkRename)
#include "tst_BulkRename.moc"

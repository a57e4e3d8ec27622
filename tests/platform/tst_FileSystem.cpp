/*
 * Checks the conversions between a file name's bytes and the strings the program works with.
 * Native bytes go through decodePath to a QString path and back through encodePath, and such a
 * path can also become a name to show or a file URL, each with its own way back. The rule behind
 * these tests is that no step may lose or merge bytes, even where the name is not UTF-8. One test
 * lists a real folder to show that the decoded names reach the items they came from.
 */
#include "ByteNames.h"
#include "TestEnvironment.h"

#include "platform/FileSystem.h"

#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

// File names are bytes: what the file system lists must reach the same item again.
class tst_FileSystem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesRoundTripByteForByte_data()
    {
        QTest::addColumn<QByteArray>("native");
        QTest::newRow("ascii") << QByteArray("report.txt");
        QTest::newRow("utf-8") << QByteArray("\xE5\xA0\xB1\xE5\x91\x8A.txt");
        // Holds a decomposed é and a precomposed one, so normalising to either form would change
        // the bytes.
        QTest::newRow("nfd") << QByteArray("e\xCC\x81t\xC3\xA9");
        QTest::newRow("emoji") << QByteArray("\xF0\x9F\x93\x81 folder");
        QTest::newRow("invalid 0xff") << QByteArray("report\xFF.txt");
        QTest::newRow("invalid 0xfe") << QByteArray("\xFE");
        // U+FFFD is what ordinary decoders put in place of a bad byte. Here it is part of the name
        // and must not be taken for one.
        QTest::newRow("real U+FFFD") << QByteArray("report\xEF\xBF\xBD.txt");
        // The second byte of each pair is plain ASCII (0x65, 0x58, 0x67), so undecodable bytes and
        // ordinary letters alternate.
        QTest::newRow("shift_jis") << QByteArray("\x83\x65\x83\x58\x83\x67.txt");
        QTest::newRow("latin-1") << QByteArray("caf\xE9");
        QTest::newRow("truncated sequence") << QByteArray("a\xE3\x81");
        // C0 AF is a two-byte spelling of "/" that UTF-8 forbids. Decoding it as a slash would
        // split the name in two. The literal is broken off before "b" because the compiler would
        // read it as a further hex digit.
        QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF" "b");
        // These bytes would spell U+DCFF, a lone surrogate, which valid UTF-8 cannot contain. They
        // have to be kept as three undecodable bytes.
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xB3\xBF");
        // Works out to 0x110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "a");
        QTest::newRow("mark after a bad byte") << QByteArray("\xFF\xEF\xBB\xBF" "a");
        QTest::newRow("path") << QByteArray("/tmp/\xFF/\xE3\x81\x82/\x80x");
    }

    void namesRoundTripByteForByte()
    {
        QFETCH(QByteArray, native);
        const QString decoded = FileSystem::decodePath(native);
        QCOMPARE(FileSystem::encodePath(decoded), native);
        // The flag must be set exactly when the bytes are not valid UTF-8, so the name with a real
        // U+FFFD does not raise it.
        QCOMPARE(FileSystem::hasUndecodableBytes(decoded), !native.isValidUtf8());
        // Valid names must decode as Qt decodes them. A leading byte-order mark is the exception:
        // fromUtf8 drops it, while decodePath has to keep it for the way back.
        if (native.isValidUtf8() && !native.startsWith("\xEF\xBB\xBF"))
            QCOMPARE(decoded, QString::fromUtf8(native));
    }

    void differentBytesNeverDecodeAlike()
    {
        // The name with a bad byte and its twin holding a real U+FFFD stay two names.
        const QString bad = FileSystem::decodePath(QByteArray("report\xFF.txt"));
        const QString twin = FileSystem::decodePath(QByteArray("report\xEF\xBF\xBD.txt"));
        QVERIFY(bad != twin);
        // The twin decodes to the plain character, so it is the bad byte that needs the special
        // representation.
        QCOMPARE(twin, QStringLiteral("report\uFFFD.txt"));
    }

    // Each name has one shown form, read back as the same bytes: a byte that is not UTF-8 and a
    // bidirectional control are written as "\xHH" escapes, a backslash that could be read as part
    // of one is doubled, and everything else stands as it is.
    void shownNamesReadBackAsTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("native");
        QTest::addColumn<QString>("shown");
        // Shown as themselves.
        QTest::newRow("plain") << QByteArray("report.txt") << QStringLiteral("report.txt");
        QTest::newRow("japanese") << QByteArray("\xE5\xA0\xB1\xE5\x91\x8A.txt")
                                  << QStringLiteral("報告.txt");
        QTest::newRow("nfc") << QByteArray("caf\xC3\xA9") << QStringLiteral("caf\u00E9");
        // Stays decomposed, since composing it would show the same text as the row above for
        // different bytes.
        QTest::newRow("nfd") << QByteArray("cafe\xCC\x81") << QStringLiteral("cafe\u0301");
        QTest::newRow("real U+FFFD") << QByteArray("report\xEF\xBF\xBD.txt")
                                     << QStringLiteral("report\uFFFD.txt");
        QTest::newRow("lone backslash") << QByteArray("a\\b.txt") << QStringLiteral("a\\b.txt");
        // No hex digits follow, so this cannot be mistaken for an escape and the backslash stays
        // single.
        QTest::newRow("leading backslash") << QByteArray("\\x") << QStringLiteral("\\x");
        QTest::newRow("trailing backslash") << QByteArray("name\\") << QStringLiteral("name\\");
        // 41 is the byte of an ordinary letter, which is not written as an escape. The text is
        // therefore unambiguous without doubling, unlike \xFF or \x0A.
        QTest::newRow("backslash before a low byte") << QByteArray("C:\\x41")
                                                     << QStringLiteral("C:\\x41");
        QTest::newRow("backslash before no hex") << QByteArray("\\xG0\\x8") << QStringLiteral("\\xG0\\x8");
        // Bytes that are not UTF-8.
        QTest::newRow("byte 0xff") << QByteArray("data\xFF") << QStringLiteral("data\\xFF");
        // 0x65 and 0x58 show as "e" and "X". An escape takes exactly two hex digits, so in "\x83e"
        // the "e" is a letter of the name although it could be a digit.
        QTest::newRow("shift_jis") << QByteArray("\x83\x65\x83\x58") << QStringLiteral("\\x83e\\x83X");
        // The first three bytes are one valid character and stay readable. Only the stray 0x80 is
        // escaped.
        QTest::newRow("mixed") << QByteArray("\xE3\x81\x82\x80") << QStringLiteral("\u3042\\x80");
        // Backslashes that could be read as part of an escape.
        QTest::newRow("escape written literally") << QByteArray("data\\xFF")
                                                  << QStringLiteral("data\\\\xFF");
        // Escapes are read in either case, so the lower-case spelling needs the doubled backslash
        // too.
        QTest::newRow("lower-case escape written literally") << QByteArray("data\\xff")
                                                             << QStringLiteral("data\\\\xff");
        // A pair of backslashes reads back as one. To come back as two, each has to be doubled,
        // which makes four.
        QTest::newRow("two backslashes") << QByteArray("a\\\\b") << QStringLiteral("a\\\\\\\\b");
        QTest::newRow("two trailing backslashes") << QByteArray("a\\\\") << QStringLiteral("a\\\\\\\\");
        // Three backslashes result: two stand for the one in the name and the third opens the
        // escape of the byte.
        QTest::newRow("backslash before a byte") << QByteArray("a\\\xFF")
                                                 << QStringLiteral("a\\\\\\xFF");
        QTest::newRow("escaped escape written literally") << QByteArray("a\\\\xFF")
                                                          << QStringLiteral("a\\\\\\\\xFF");
        // Bidirectional controls: the order shown is the order of the bytes.
        QTest::newRow("right-to-left override")
            << QByteArray("invoice\xE2\x80\xAE" "fdp.exe") << QStringLiteral("invoice\\xE2\\x80\\xAEfdp.exe");
        // An escaped character is written byte by byte in its UTF-8 form, so U+202A becomes three
        // escapes.
        QTest::newRow("left-to-right embedding") << QByteArray("a\xE2\x80\xAA" "b")
                                                 << QStringLiteral("a\\xE2\\x80\\xAAb");
        QTest::newRow("pop directional formatting") << QByteArray("\xE2\x80\xAC")
                                                    << QStringLiteral("\\xE2\\x80\\xAC");
        QTest::newRow("first strong isolate") << QByteArray("\xE2\x81\xA8x")
                                              << QStringLiteral("\\xE2\\x81\\xA8x");
        QTest::newRow("pop directional isolate") << QByteArray("\xE2\x81\xA9")
                                                 << QStringLiteral("\\xE2\\x81\\xA9");
        QTest::newRow("right-to-left mark") << QByteArray("a\xE2\x80\x8F")
                                            << QStringLiteral("a\\xE2\\x80\\x8F");
        QTest::newRow("arabic letter mark") << QByteArray("\xD8\x9C" "a")
                                            << QStringLiteral("\\xD8\\x9Ca");
        // The backslash is doubled because an escape follows it in the shown text, even though the
        // name itself has a valid character there.
        QTest::newRow("backslash before a control") << QByteArray("a\\\xE2\x80\x8E")
                                                    << QStringLiteral("a\\\\\\xE2\\x80\\x8E");
        // Characters that draw nothing: a name holding one would look like the name without it.
        QTest::newRow("zero-width space") << QByteArray("report\xE2\x80\x8B.txt")
                                          << QStringLiteral("report\\xE2\\x80\\x8B.txt");
        // Latin letters do not join, so the non-joiner changes nothing visible between them.
        // Between joining letters it stays, as a later row shows.
        QTest::newRow("non-joiner between latin letters")
            << QByteArray("a\xE2\x80\x8C" "b") << QStringLiteral("a\\xE2\\x80\\x8Cb");
        QTest::newRow("joiner between latin letters")
            << QByteArray("a\xE2\x80\x8D" "b") << QStringLiteral("a\\xE2\\x80\\x8Db");
        QTest::newRow("word joiner") << QByteArray("a\xE2\x81\xA0") << QStringLiteral("a\\xE2\\x81\\xA0");
        QTest::newRow("invisible times") << QByteArray("a\xE2\x81\xA2" "b")
                                         << QStringLiteral("a\\xE2\\x81\\xA2b");
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFreport")
                                         << QStringLiteral("\\xEF\\xBB\\xBFreport");
        QTest::newRow("soft hyphen") << QByteArray("re\xC2\xADport") << QStringLiteral("re\\xC2\\xADport");
        QTest::newRow("hangul filler") << QByteArray("\xE3\x85\xA4") << QStringLiteral("\\xE3\\x85\\xA4");
        QTest::newRow("variation selector after a latin letter")
            << QByteArray("a\xEF\xB8\x8F") << QStringLiteral("a\\xEF\\xB8\\x8F");
        // The selector is kept after a digit only when U+20E3 completes the keycap. Here the name
        // ends first.
        QTest::newRow("emoji selector after a digit, not a keycap")
            << QByteArray("1\xEF\xB8\x8F") << QStringLiteral("1\\xEF\\xB8\\x8F");
        QTest::newRow("tag character") << QByteArray("a\xF3\xA0\x81\x81")
                                       << QStringLiteral("a\\xF3\\xA0\\x81\\x81");
        // The same selector, U+E0100, stays when it follows an ideograph, as in the "ideographic
        // variant" row.
        QTest::newRow("ideographic selector after a latin letter")
            << QByteArray("a\xF3\xA0\x84\x80") << QStringLiteral("a\\xF3\\xA0\\x84\\x80");
        QTest::newRow("backslash before a zero-width space")
            << QByteArray("a\\\xE2\x80\x8B") << QStringLiteral("a\\\\\\xE2\\x80\\x8B");
        // Invisible characters that change how their neighbours are drawn stay.
        QTest::newRow("non-joiner between joining letters")
            << QByteArray("\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE")
            << QStringLiteral("\u0645\u06CC\u200C\u062E");
        // The vowel mark U+064E sits between the letter and the non-joiner. The check has to look
        // past it to the letter U+0628, or it would escape a character that matters.
        QTest::newRow("non-joiner past a mark")
            << QByteArray("\xD8\xA8\xD9\x8E\xE2\x80\x8C\xD8\xA8")
            << QStringLiteral("\u0628\u064E\u200C\u0628");
        // Alef does not connect to the letter after it, so the non-joiner has no effect on the
        // drawing and is escaped.
        QTest::newRow("non-joiner after a letter that joins on no side")
            << QByteArray("\xD8\xA7\xE2\x80\x8C\xD8\xA8")
            << QStringLiteral("\u0627\\xE2\\x80\\x8C\u0628");
        // After a virama the joiner affects how the Devanagari consonants are drawn together, so
        // it is kept.
        QTest::newRow("joiner after a virama")
            << QByteArray("\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7")
            << QStringLiteral("\u0915\u094D\u200D\u0937");
        // The second joiner follows a skin-tone modifier and not a base emoji directly. Escaping
        // it would break the sequence into separate pictures.
        QTest::newRow("emoji sequence")
            << QByteArray("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xF0\x9F\x8F\xBD"
                          "\xE2\x80\x8D\xF0\x9F\x91\xA7")
            << QStringLiteral("\U0001F468\u200D\U0001F469\U0001F3FD\u200D\U0001F467");
        QTest::newRow("emoji presentation") << QByteArray("\xE2\x9D\xA4\xEF\xB8\x8F.txt")
                                            << QStringLiteral("\u2764\uFE0F.txt");
        QTest::newRow("keycap") << QByteArray("1\xEF\xB8\x8F\xE2\x83\xA3")
                                << QStringLiteral("1\uFE0F\u20E3");
        QTest::newRow("ideographic variant") << QByteArray("\xE8\x91\x9B\xF3\xA0\x84\x80")
                                             << QStringLiteral("\u845B\U000E0100");
        // Controls that would break the line or show as nothing.
        QTest::newRow("line break") << QByteArray("a\nb") << QStringLiteral("a\\x0Ab");
        // In "\x09b" the "b" is the name's own letter, again because an escape ends after two
        // digits.
        QTest::newRow("carriage return and tab") << QByteArray("a\r\tb")
                                                 << QStringLiteral("a\\x0D\\x09b");
        QTest::newRow("delete") << QByteArray("a\x7F") << QStringLiteral("a\\x7F");
        // Valid UTF-8 does not exempt a control: U+0085 is escaped as its two bytes.
        QTest::newRow("next line") << QByteArray("a\xC2\x85" "b") << QStringLiteral("a\\xC2\\x85b");
        QTest::newRow("line separator") << QByteArray("a\xE2\x80\xA8" "b")
                                        << QStringLiteral("a\\xE2\\x80\\xA8b");
        // Compare "C:\x41": 0A is a byte that is shown as an escape, so its literal spelling must
        // be doubled to stay distinct.
        QTest::newRow("escape of a control written literally") << QByteArray("a\\x0Ab")
                                                               << QStringLiteral("a\\\\x0Ab");
        QTest::newRow("backslash before a line break") << QByteArray("a\\\nb")
                                                       << QStringLiteral("a\\\\\\x0Ab");
        // Each part follows its own rule while the slashes stay as separators: a lone backslash, a
        // bad byte, a literal escape and a right-to-left override.
        QTest::newRow("path") << QByteArray("/tmp/a\\b/\xFF/x\\xFF/\xE2\x80\xAE")
                              << QStringLiteral("/tmp/a\\b/\\xFF/x\\\\xFF/\\xE2\\x80\\xAE");
    }

    void shownNamesReadBackAsTheirBytes()
    {
        QFETCH(QByteArray, native);
        QFETCH(QString, shown);
        const QString path = FileSystem::decodePath(native);
        QCOMPARE(FileSystem::displayName(path), shown);
        // Reading back must give the very same decoded path. The next check then ties that path to
        // the original bytes.
        QCOMPARE(FileSystem::pathFromDisplayName(shown), path);
        QCOMPARE(FileSystem::encodePath(FileSystem::pathFromDisplayName(shown)), native);
    }

    // Every byte string of up to four bytes from an alphabet of the characters escapes are made
    // of, bytes that are not UTF-8 alone and the bytes of a control: its shown form reads back as
    // it, and two different strings never show alike.
    void everyShortByteStringReadsBack()
    {
        // The length is given to match the 15 characters. E2 80 AE and E2 80 8B can be formed from
        // them, an override and a zero-width space, and four places are just enough to spell
        // "\xFF" literally.
        const QByteArray alphabet("\\xXF8a/\xFF\x80\xE2\xAE\n0A\x8B", 15);
        QList<QByteArray> strings = {QByteArray()};
        QHash<QString, QByteArray> seen;
        for (int length = 1; length <= 4; ++length) {
            // Collected apart from strings, because appending to the list while the loop walks it
            // would invalidate its iterators.
            QList<QByteArray> longer;
            for (const QByteArray &prefix : std::as_const(strings)) {
                // Only the strings of the previous round are extended. Extending shorter ones
                // again would produce duplicates, which the check below would report as two names
                // shown alike. The rounds add 15, 225, 3375 and 50625 strings to the empty one,
                // 54241 in all.
                if (prefix.size() != length - 1)
                    continue;
                for (const char byte : alphabet)
                    longer.append(prefix + byte);
            }
            strings += longer;
        }
        for (const QByteArray &native : std::as_const(strings)) {
            const QString shown = FileSystem::displayName(FileSystem::decodePath(native));
            const QString hex = QString::fromLatin1(native.toHex(' '));
            if (FileSystem::encodePath(FileSystem::pathFromDisplayName(shown)) != native)
                QFAIL(qPrintable(QStringLiteral("%1 does not read back as %2").arg(shown, hex)));
            const auto other = seen.constFind(shown);
            // Each byte string occurs once, so a shown form met before belongs to different bytes.
            if (other != seen.constEnd()) {
                QFAIL(qPrintable(QStringLiteral("%1 and %2 both show as %3")
                                     .arg(hex, QString::fromLatin1(other->toHex(' ')), shown)));
            }
            seen.insert(shown, native);
        }
    }

    // What the user types is read as the shown form, escapes in either case.
    void typedTextIsReadAsShown_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("native");
        QTest::newRow("lower-case escape") << QStringLiteral("data\\xff") << QByteArray("data\xFF");
        // A single backslash would also do here, as "a\b" is the shown form of this name. Typed
        // text may have several spellings for one name, while the shown form has one.
        QTest::newRow("doubled backslash") << QStringLiteral("a\\\\b") << QByteArray("a\\b");
        // Escapes are joined as bytes before decoding, so two of them can make up one character
        // that would not be shown escaped.
        QTest::newRow("escapes of a character") << QStringLiteral("caf\\xC3\\xA9")
                                                << QByteArray("caf\xC3\xA9");
        // A raw control is accepted as typed, although displayName would write it as three
        // escapes.
        QTest::newRow("a control typed as it is") << QStringLiteral("a\u202Eb")
                                                  << QByteArray("a\xE2\x80\xAE" "b");
        QTest::newRow("a line break typed as its escape") << QStringLiteral("a\\x0ab")
                                                          << QByteArray("a\nb");
        // Read from the left: the first two backslashes make one, and the third opens the escape.
        QTest::newRow("three backslashes before text") << QStringLiteral("\\\\\\xFF")
                                                       << QByteArray("\\\xFF");
    }

    void typedTextIsReadAsShown()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, native);
        QCOMPARE(FileSystem::encodePath(FileSystem::pathFromDisplayName(typed)), native);
    }

    void fileUrlsCarryTheBytes_data()
    {
        QTest::addColumn<QByteArray>("native");
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("plain") << QByteArray("/tmp/a b") << QByteArray("file:///tmp/a%20b");
        // The percent sign itself is encoded as %25. Left bare, "%41" would come back as "A" and
        // name another file.
        QTest::newRow("percent") << QByteArray("/tmp/pct%41") << QByteArray("file:///tmp/pct%2541");
        // Unencoded, "#" would begin the fragment and "?" the query, cutting the path short.
        QTest::newRow("hash and query") << QByteArray("/tmp/#?x") << QByteArray("file:///tmp/%23%3Fx");
        // The byte is percent-encoded as it is, with no detour through a replacement character.
        QTest::newRow("bad byte") << QByteArray("/tmp/r\xFF") << QByteArray("file:///tmp/r%FF");
        QTest::newRow("utf-8") << QByteArray("/\xE3\x81\x82") << QByteArray("file:///%E3%81%82");
        QTest::newRow("line break") << QByteArray("/a\nb") << QByteArray("file:///a%0Ab");
    }

    void fileUrlsCarryTheBytes()
    {
        QFETCH(QByteArray, native);
        QFETCH(QByteArray, url);
        const QString path = FileSystem::decodePath(native);
        QCOMPARE(FileSystem::encodedFileUrl(path), url);
        QCOMPARE(FileSystem::pathFromEncodedFileUrl(url), path);
    }

    void foreignFileUrlsAreRead_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("native");
        QTest::newRow("localhost") << QByteArray("file://localhost/tmp/x") << QByteArray("/tmp/x");
        QTest::newRow("single slash") << QByteArray("file:/tmp/x") << QByteArray("/tmp/x");
        // A path on another host is not a local file, so the result is empty instead of a path of
        // the same name on this machine.
        QTest::newRow("other host") << QByteArray("file://server/tmp/x") << QByteArray();
        QTest::newRow("http") << QByteArray("http://example.org/x") << QByteArray();
    }

    void foreignFileUrlsAreRead()
    {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, native);
        QCOMPARE(FileSystem::encodePath(FileSystem::pathFromEncodedFileUrl(url)), native);
    }

    // Creates files whose names include a bad byte and its U+FFFD twin, lists the folder, and asks
    // for each item again by its listed name.
    void listingReachesEachItemByItsOwnName()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray folder = QFile::encodeName(dir.path());
        // Declared after dir and so destroyed before it: the awkward names are gone by the time
        // the temporary folder is removed.
        const ByteNames::Cleanup cleanup{folder}; // QTemporaryDir cannot remove these names
        const QList<QByteArray> names = {"report\xFF.txt", "report\xEF\xBF\xBD.txt",
                                         "\x83\x65\x83\x58\x83\x67.txt", "plain"};
        for (const QByteArray &name : names) {
            const QByteArray path = folder + '/' + name;
            // Opened with the raw bytes, so the fixture does not depend on the conversions being
            // tested.
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            // Each file contains its own name. The four names are 11, 13, 10 and 5 bytes long, so
            // a status attached to the wrong item shows up as a wrong size.
            QCOMPARE(::write(fd, name.constData(), size_t(name.size())), ssize_t(name.size()));
            ::close(fd);
        }

        const QList<FileSystem::ListedItem> listed = FileSystem::list(dir.path());
        QCOMPARE(listed.size(), names.size());
        QSet<QByteArray> seen;
        for (const FileSystem::ListedItem &item : listed) {
            QVERIFY(item.status.has_value());
            const QByteArray native = FileSystem::encodePath(item.name);
            seen.insert(native);
            // Each status is the item's own: its size is the length of its own name.
            QCOMPARE(item.status->size, qint64(native.size()));
            const auto again = FileSystem::status(dir.path() + u'/' + item.name);
            QVERIFY(again.has_value());
            // The inode shows that the path built from the listed name leads to the listed item
            // and not to its twin.
            QCOMPARE(again->inode, item.status->inode);
        }
        // Compared as sets, because a listing may come in another order than the files were made.
        QCOMPARE(seen, QSet<QByteArray>(names.cbegin(), names.cend()));
    }
};

TOVREL_TEST_MAIN(tst_FileSystem)
#include "tst_FileSystem.moc"

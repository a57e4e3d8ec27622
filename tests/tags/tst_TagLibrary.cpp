/*
 * Pins down the tag file: how tag names are normalized and split into levels, the exact bytes
 * TagLibrary writes, and which documents it accepts. The output is compared with a golden file,
 * with Qt's own JSON writer and with the streamed writeJson(). Reading is checked by a table of
 * accepted and refused documents, then by running fromJson(), which has a quick path, and
 * fromJsonGeneral() on the same bytes. The tests share no state, so they can run alone or in any
 * order.
 */
#include "TestEnvironment.h"

#include "tags/Tag.h"
#include "tags/TagLibrary.h"
#include "tags/TagStore.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

class tst_TagLibrary : public QObject
{
    Q_OBJECT

private:
    // Gives empty bytes when the file cannot be opened, so a caller that needs the content has to
    // check for that.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // JSON written with single quotes, which keeps the rows readable.
    static QByteArray json(const char *text) { return QByteArray(text).replace('\'', '"'); }

    // More lenient than the reader under test: fromString() takes an id with or without braces and
    // in either case, while fromJson() refuses braces (row "braced tag id").
    static QUuid uuid(const char *text) { return QUuid::fromString(QLatin1String(text)); }

private Q_SLOTS:
    // The rule behind the rows: split at slashes, trim the blanks around each level, drop the
    // levels left empty, and join the rest with single slashes. " a / / b " gives the levels "a",
    // "" and "b", and so "a/b". Blanks inside a level and the letter case stay.
    void normalize_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Work" << "Work";
        // Tab, ideographic space (U+3000) and no-break space (U+00A0) all count as blanks, so both
        // levels end up empty and nothing remains.
        QTest::newRow("blanks only") << QString::fromUtf8(" \t\u3000/ \u00A0/") << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("lone slash") << "/" << "";
        QTest::newRow("slash with blanks") << " / " << "";
        QTest::newRow("outer and doubled slashes") << "/a//b/" << "a/b";
        QTest::newRow("blank middle level") << " a / / b " << "a/b";
        QTest::newRow("ideographic space trimmed") << QString::fromUtf8("\u3000仕事\u3000/案件A")
                                                   << QString::fromUtf8("仕事/案件A");
        QTest::newRow("inner blanks and case kept") << "My  Work/ Q1 " << "My  Work/Q1";
        // Trimming covers blanks only; a line break at the end belongs to the name and stays.
        QTest::newRow("line break not trimmed") << "a\n" << "a\n";
    }

    void normalize()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(TagStore::normalize(typed), expected);
    }

    // A name without a parent gives no value rather than an empty string, so a root can be told
    // from a level with an empty name.
    void leafAndParentNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("leaf");
        QTest::addColumn<std::optional<QString>>("parent");
        QTest::newRow("root") << "Work" << "Work" << std::optional<QString>();
        QTest::newRow("three levels") << "a/b/c" << "c" << std::optional<QString>("a/b");
        QTest::newRow("empty") << "" << "" << std::optional<QString>();
        // There is no level to take from slashes alone, so the leaf falls back to the whole name.
        QTest::newRow("slashes only") << "//" << "//" << std::optional<QString>();
        // Empty levels are skipped here too: "/a//b/" has the levels a and b even though it was
        // not normalized first.
        QTest::newRow("unnormalized") << "/a//b/" << "b" << std::optional<QString>("a");
    }

    void leafAndParentNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, leaf);
        QFETCH(std::optional<QString>, parent);
        const Tag tag{QUuid::createUuid(), name, "#FFFFFF"};
        QCOMPARE(tag.leafName(), leaf);
        QCOMPARE(tag.parentName(), parent);
    }

    // Starts from an equal tag and then changes one field at a time, so a comparison that left out
    // the id, the name or the color would fail on its own line.
    void equalityCoversEveryField()
    {
        const Tag tag{QUuid::createUuid(), "a", "#FF0000"};
        QVERIFY(tag == (Tag{tag.id, "a", "#FF0000"}));
        QVERIFY(tag != (Tag{tag.id, "a", "#FF0001"}));
        QVERIFY(tag != (Tag{tag.id, "b", "#FF0000"}));
        QVERIFY(tag != (Tag{QUuid::createUuid(), "a", "#FF0000"}));
    }

    // The written form is fixed byte for byte: sorted keys, items in code-point order of their
    // precomposed paths (an NFD spelling sorts by its NFC form, a character beyond the basic
    // plane after U+FF5E), upper-case ids, Base64 bookmarks, no "bookmark" key when absent.
    void writesTheGoldenFile()
    {
        TagLibrary library;
        library.tags = {
            {uuid("00000000-0000-0000-0000-0000000FA001"), QString::fromUtf8("お気に入り"),
             "#FFD60A"},
            {uuid("6f1c2b3a-4d5e-4f60-8a9b-0c1d2e3f4a5b"), "Work", "#FF5F57"},
            {uuid("0a1b2c3d-4e5f-4a6b-9c8d-7e6f5a4b3c2d"), "Work/Reports", "#0A84FF"},
        };
        // Listed out of order. By code point they are written as B (U+0042), Café (U+0043), a
        // (U+0061), U+FF5E and U+1F600. Comparing UTF-16 units would swap the last two, since the
        // emoji begins with the surrogate D83D, which is below FF5E. The first bookmark is given
        // its length, 7, because it starts with a zero byte, where a C string would end.
        library.items = {
            {QString::fromUtf8("/home/u/\U0001F600.txt"), std::nullopt,
             {uuid("6f1c2b3a-4d5e-4f60-8a9b-0c1d2e3f4a5b")}},
            {QString::fromUtf8("/home/u/\uFF5E.txt"), QByteArray("\x00\x01\xFEmark", 7),
             {uuid("0a1b2c3d-4e5f-4a6b-9c8d-7e6f5a4b3c2d"),
              uuid("00000000-0000-0000-0000-0000000FA001")}},
            {QString::fromUtf8("/home/u/Cafe\u0301"), std::nullopt,
             {uuid("00000000-0000-0000-0000-0000000FA001")}},
            {"/home/u/B", std::nullopt, {}},
            {"/home/u/a", QByteArray("b"), {uuid("6f1c2b3a-4d5e-4f60-8a9b-0c1d2e3f4a5b")}},
        };
        const QByteArray golden = readFile(QFINDTESTDATA("tags/data/golden-tags.json"));
        // Without this, a golden file that was not found would look like a difference in the
        // output.
        QVERIFY(!golden.isEmpty());
        QCOMPARE(library.toJson(), golden);

        // Reading it back gives the same library (items in the written order).
        const auto read = TagLibrary::fromJson(golden);
        QVERIFY(read);
        // The library above leaves manualOrder alone, so this also shows that it is true by
        // default.
        QCOMPARE(read->manualOrder, std::optional<bool>(true));
        QCOMPARE(read->tags, library.tags);
        // The items come back in written order, not in the order given above, so only their number
        // is compared directly. Writing them out again and comparing the bytes covers their
        // content.
        QCOMPARE(read->items.size(), library.items.size());
        QCOMPARE(read->toJson(), golden);
    }

    // Escapes and layout match what the JSON module writes, so any reader takes the file.
    void writesTextsAsTheJsonModuleDoes()
    {
        // Holds what a JSON writer may treat specially: quote, backslash, slash, line break, tab,
        // control characters, DEL, a combining accent and a character beyond the basic plane. The
        // space after \x7f is needed, as the e that follows would otherwise be read as part of the
        // hex escape.
        const QString odd = QString::fromUtf8("q\"b\\s/n\nt\tc\x01\x1f\x7f e\u0301 \U0001F600");
        const TagLibrary library{{{uuid("6f1c2b3a-4d5e-4f60-8a9b-0c1d2e3f4a5b"), odd, odd}},
                                 {{odd, std::nullopt, {}}},
                                 true};
        // QJsonObject keeps its keys sorted, so the expected document has the same key order as
        // the library's output.
        const QJsonObject tag{{"color", odd}, {"id", "6F1C2B3A-4D5E-4F60-8A9B-0C1D2E3F4A5B"},
                              {"name", odd}};
        const QJsonObject item{{"path", odd}, {"tagIDs", QJsonArray()}};
        const QJsonObject root{{"items", QJsonArray{item}}, {"manualOrder", true},
                               {"tags", QJsonArray{tag}}};
        // The path is expected just as given, with e and U+0301 kept apart: the precomposed form
        // matters for sorting only.
        QCOMPARE(library.toJson(), QJsonDocument(root).toJson(QJsonDocument::Indented));
        QCOMPARE(TagLibrary::fromJson(library.toJson())->tags.first().name, odd);
        // An empty library still writes both lists, as empty arrays, which the reader requires
        // (rows "tags missing" and "items null").
        QCOMPARE(TagLibrary().toJson(),
                 QJsonDocument(QJsonObject{{"items", QJsonArray()}, {"manualOrder", true},
                                           {"tags", QJsonArray()}})
                     .toJson(QJsonDocument::Indented));
    }

    // Every remainder of the three-byte groups, and every byte value, in and back out.
    void bookmarksRoundTripAsBase64()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all += char(b);
        // Lengths 1 to 4 leave 1, 2, 0 and 1 bytes after the last full group, and the 256 bytes of
        // `all` leave 1. The empty bookmark is not the same as none: it is written as "" and must
        // come back as an empty value, not as an absent one.
        for (const QByteArray &bytes : {QByteArray(""), QByteArray("a"), QByteArray("ab"),
                                        QByteArray("abc"), QByteArray("abcd"), all}) {
            const TagLibrary library{{}, {{"/a", bytes, {}}}, true};
            const QByteArray written = library.toJson();
            QVERIFY(written.contains(QByteArray("\"bookmark\": \"" + bytes.toBase64() + '"')));
            QCOMPARE(TagLibrary::fromJson(written)->items.first().bookmark, bytes);
        }
    }

    // The id is read from lower case in braces and written in upper case without them. The null id
    // has a full text of zeros rather than an empty one.
    void uuidTextIsUpperCase()
    {
        const QUuid id = uuid("{0a1b2c3d-4e5f-4a6b-9c8d-7e6f5a4b3c2d}");
        QCOMPARE(TagLibrary::uuidText(id), QStringLiteral("0A1B2C3D-4E5F-4A6B-9C8D-7E6F5A4B3C2D"));
        QCOMPARE(TagLibrary::uuidText(QUuid()), QStringLiteral("00000000-0000-0000-0000-000000000000"));
        QCOMPARE(TagLibrary::uuidFromText(TagLibrary::uuidText(id)), id);
    }

    // A save streams the document in chunks; the bytes are those of toJson() whatever the size,
    // and a failed write is reported.
    void writesTheSameBytesInChunks()
    {
        TagLibrary library;
        library.tags = {{uuid("6f1c2b3a-4d5e-4f60-8a9b-0c1d2e3f4a5b"), "Work", "#FF5F57"}};
        // Each bookmark has 100 to 106 bytes, so the Base64 padding varies from item to item. 100
        // bytes make 136 characters, so 6000 items give over 816,000 from bookmarks alone; paths,
        // ids and keys take the document past the 1 MiB checked below.
        for (int i = 0; i < 6000; ++i) {
            library.items.append({QString::fromUtf8("/home/u/ファイル-%1").arg(i),
                                  QByteArray(100 + i % 7, char(i)),
                                  {uuid("6f1c2b3a-4d5e-4f60-8a9b-0c1d2e3f4a5b")}});
        }
        const QByteArray whole = library.toJson();
        QVERIFY(whole.size() > 1024 * 1024);
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(library.writeJson(buffer));
        QCOMPARE(buffer.data(), whole);

        QByteArray fixed;
        QBuffer readOnly(&fixed);
        QVERIFY(readOnly.open(QIODevice::ReadOnly));
        // Qt warns about writing to a device opened for reading. The message has to be announced
        // before the write, and the test also fails if it does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ReadOnly device"));
        QVERIFY(!library.writeJson(readOnly));
    }

    // Unknown keys are ignored, and null counts as absent for the optional bookmark and
    // manualOrder. A required key that is missing, null or of the wrong type makes the whole
    // document unreadable; no single tag or item is skipped to save the rest.
    void readingRules_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        const QByteArray tag = json("{'id':'6F1C2B3A-4D5E-4F60-8A9B-0C1D2E3F4A5B','name':'a','color':'#FFFFFF'}");
        const QByteArray item = json("{'path':'/a','tagIDs':['6f1c2b3a-4d5e-4f60-8a9b-0c1d2e3f4a5b']}");
        // Takes the contents of the two arrays, so an empty argument gives an empty array. `extra`
        // goes right behind the items and has to bring its own leading comma.
        auto doc = [](const QByteArray &tags, const QByteArray &items,
                      const QByteArray &extra = {}) -> QByteArray {
            return "{\"tags\":[" + tags + "],\"items\":[" + items + "]" + extra + "}";
        };
        QTest::newRow("minimal") << doc(tag, item) << true;
        QTest::newRow("lower-case ids, extra keys") << doc(tag, json("{'path':'/a','tagIDs':[],'x':1}"), ",\"y\":{}") << true;
        QTest::newRow("null bookmark") << doc(tag, json("{'path':'/a','tagIDs':[],'bookmark':null}")) << true;
        QTest::newRow("null manualOrder") << doc(tag, item, ",\"manualOrder\":null") << true;
        QTest::newRow("not JSON") << QByteArray("{") << false;
        QTest::newRow("array document") << QByteArray("[]") << false;
        QTest::newRow("tags missing") << QByteArray(json("{'items':[]}")) << false;
        QTest::newRow("items null") << QByteArray(json("{'tags':[],'items':null}")) << false;
        QTest::newRow("tag without color") << doc(json("{'id':'6F1C2B3A-4D5E-4F60-8A9B-0C1D2E3F4A5B','name':'a'}"), "") << false;
        QTest::newRow("tag name null") << doc(json("{'id':'6F1C2B3A-4D5E-4F60-8A9B-0C1D2E3F4A5B','name':null,'color':'#FFF'}"), "") << false;
        QTest::newRow("braced tag id") << doc(json("{'id':'{6F1C2B3A-4D5E-4F60-8A9B-0C1D2E3F4A5B}','name':'a','color':'#FFF'}"), "") << false;
        // One digit short in the last group; an id that does not parse must not turn into the null
        // id.
        QTest::newRow("malformed item id") << doc(tag, json("{'path':'/a','tagIDs':['6F1C2B3A-4D5E-4F60-8A9B-0C1D2E3F4A5']}")) << false;
        QTest::newRow("item id number") << doc(tag, json("{'path':'/a','tagIDs':[1]}")) << false;
        QTest::newRow("item without tagIDs") << doc(tag, json("{'path':'/a'}")) << false;
        QTest::newRow("bad Base64") << doc(tag, json("{'path':'/a','tagIDs':[],'bookmark':'ab$='}")) << false;
        // "YWI" is "ab" without its closing "=". The padding is required even though the bytes
        // could be told without it.
        QTest::newRow("unpadded Base64") << doc(tag, json("{'path':'/a','tagIDs':[],'bookmark':'YWI'}")) << false;
        QTest::newRow("manualOrder text") << doc(tag, item, ",\"manualOrder\":\"yes\"") << false;
    }

    void readingRules()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QCOMPARE(TagLibrary::fromJson(json).has_value(), readable);
    }

    // The quick path of fromJson must read every document exactly as the general reader does:
    // the same library, the same refusals. Rows near the edges of what the quick path takes.
    void quickReaderAgreesWithTheGeneralReader_data()
    {
        QTest::addColumn<QByteArray>("json");
        const QByteArray tag = json("{'id':'6F1C2B3A-4D5E-4F60-8A9B-0C1D2E3F4A5B','name':'a','color':'#FFFFFF'}");
        auto doc = [](const QByteArray &items, const QByteArray &tags = {},
                      const QByteArray &extra = {}) -> QByteArray {
            return "{\"items\":[" + items + "],\"tags\":[" + tags + "]" + extra + "}";
        };
        // The fields follow a comma, so at least one has to be given or the object would not be
        // valid JSON.
        auto item = [](const QByteArray &fields) -> QByteArray {
            return "{\"tagIDs\":[\"6f1c2b3a-4d5e-4f60-8a9b-0c1d2e3f4a5b\"]," + fields + "}";
        };
        QTest::newRow("golden") << readFile(QFINDTESTDATA("tags/data/golden-tags.json"));
        QTest::newRow("keys in another order, spacing")
            << QByteArray(" \r\n{ \"tags\" : [ " + tag + " ] ,\t\"manualOrder\":false, \"items\" : [ ] }\n ");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("no manualOrder") << doc(item("\"path\":\"/a\""), tag);
        QTest::newRow("manualOrder number") << doc("", "", ",\"manualOrder\":1");
        // Here and in the next two rows a key is repeated. The rows do not say which value wins,
        // just that both readers pick the same one.
        QTest::newRow("manualOrder twice") << doc("", "", ",\"manualOrder\":false,\"manualOrder\":true");
        QTest::newRow("items twice") << doc(item("\"path\":\"/a\""), "", ",\"items\":[]");
        QTest::newRow("path twice") << doc(item("\"path\":\"/a\",\"path\":\"/b\""));
        QTest::newRow("escaped key") << QByteArray("{\"it\\u0065ms\":[],\"tags\":[]}");
        QTest::newRow("unknown key") << doc(item("\"path\":\"/a\",\"x\":[1,{}]"));
        QTest::newRow("escapes in a path") << doc(item("\"path\":\"/q\\\"b\\\\s\\/n\\nt\\tc\\u0001\\u00e9\\u00C9\\b\\f\\r\""));
        QTest::newRow("raw UTF-8 path") << doc(item("\"path\":\"/h/\xE3\x81\x8B\xE3\x82\x99/\xF0\x9F\x98\x80\""));
        // The two halves of U+1F600 as separate escapes, which have to be joined into one
        // character; the next row has a first half with nothing to join.
        QTest::newRow("surrogate pair escape") << doc(item("\"path\":\"/\\ud83d\\ude00\""));
        QTest::newRow("lone surrogate escape") << doc(item("\"path\":\"/\\ud800\""));
        QTest::newRow("NUL escape") << doc(item("\"path\":\"/a\\u0000\""));
        QTest::newRow("unknown escape") << doc(item("\"path\":\"/a\\x\""));
        QTest::newRow("short escape") << doc(item("\"path\":\"/a\\u12\""));
        QTest::newRow("raw control character") << doc(item("\"path\":\"/a\tb\""));
        QTest::newRow("raw DEL") << doc(item("\"path\":\"/a\x7f\""));
        // C0 AF is a two-byte spelling of "/", which UTF-8 forbids. The next rows have a
        // three-byte sequence cut off after two bytes, the surrogate U+D800 and the noncharacter
        // U+FFFE.
        QTest::newRow("overlong UTF-8") << doc(item("\"path\":\"/\xC0\xAF\""));
        QTest::newRow("truncated UTF-8") << doc(item("\"path\":\"/\xE3\x81\""));
        QTest::newRow("UTF-8 surrogate") << doc(item("\"path\":\"/\xED\xA0\x80\""));
        QTest::newRow("noncharacter") << doc(item("\"path\":\"/\xEF\xBF\xBE\""));
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF" + doc(""));
        QTest::newRow("trailing garbage") << QByteArray(doc("") + "x");
        QTest::newRow("trailing comma") << doc(item("\"path\":\"/a\"") + ",");
        // Drops the closing brace of an otherwise complete document.
        QTest::newRow("unterminated") << doc("").chopped(1);
        QTest::newRow("bookmark canonical") << doc(item("\"path\":\"/a\",\"bookmark\":\"YWJj/+8=\""));
        QTest::newRow("bookmark empty") << doc(item("\"path\":\"/a\",\"bookmark\":\"\""));
        // "YR==" holds the same byte as "YQ==", an "a", but the four bits left over are not zero.
        // A decoder that checks them and one that ignores them would disagree here.
        QTest::newRow("bookmark leftover bits") << doc(item("\"path\":\"/a\",\"bookmark\":\"YR==\""));
        QTest::newRow("bookmark inner padding") << doc(item("\"path\":\"/a\",\"bookmark\":\"YQ==YWJj\""));
        // A single Base64 character carries six bits, too few for a byte, so three pads cannot
        // occur in proper Base64.
        QTest::newRow("bookmark three pads") << doc(item("\"path\":\"/a\",\"bookmark\":\"Y===\""));
        // The JSON escape has to be undone before the Base64 is decoded, since a backslash is not
        // in its alphabet.
        QTest::newRow("bookmark escaped slash") << doc(item("\"path\":\"/a\",\"bookmark\":\"YWJj\\/+8=\""));
        QTest::newRow("bookmark number") << doc(item("\"path\":\"/a\",\"bookmark\":5"));
        QTest::newRow("null id") << doc(item("\"path\":\"/a\"").replace("6f1c2b3a-4d5e-4f60-8a9b-0c1d2e3f4a5b", "00000000-0000-0000-0000-000000000000"));
        QTest::newRow("id with a non-hex digit") << doc(item("\"path\":\"/a\"").replace("6f1c", "6g1c"));
        // The text keeps its 36 characters, so checking the length alone would not notice the dash
        // in the wrong place.
        QTest::newRow("id dash misplaced") << doc(item("\"path\":\"/a\"").replace("6f1c2b3a-4", "6f1c2b3a4-"));
        QTest::newRow("tag name escaped, color UTF-8")
            << doc("", "{\"id\":\"6F1C2B3A-4D5E-4F60-8A9B-0C1D2E3F4A5B\",\"name\":\"W\\u00f6rk\\/x\",\"color\":\"\xE8\x89\xB2\"}");
        QTest::newRow("tag without name") << doc("", "{\"id\":\"6F1C2B3A-4D5E-4F60-8A9B-0C1D2E3F4A5B\",\"color\":\"#FFF\"}");
        QTest::newRow("empty tag object") << doc("", "{}");
        QTest::newRow("tags an object") << QByteArray("{\"items\":[],\"tags\":{}}");
    }

    void quickReaderAgreesWithTheGeneralReader()
    {
        QFETCH(QByteArray, json);
        const auto general = TagLibrary::fromJsonGeneral(json);
        const auto read = TagLibrary::fromJson(json);
        // Comes first because the comparisons below read both results: if only the general reader
        // accepted the document, `read` would hold nothing. When both refuse it, there is nothing
        // more to compare.
        QCOMPARE(read.has_value(), general.has_value());
        if (general) {
            QCOMPARE(read->tags, general->tags);
            QCOMPARE(read->items, general->items);
            QCOMPARE(read->manualOrder, general->manualOrder);
        }
    }

    // The same id is given in lower and in upper case. Ids are compared as values, not as text, so
    // the item ends up with one. The document has no manualOrder, and that reads as no value, not
    // as the default true of a new library.
    void repeatedIdsCountOnce()
    {
        const auto library = TagLibrary::fromJson(json("{'tags':[],'items':[{'path':'/a','tagIDs':["
                                                       "'6f1c2b3a-4d5e-4f60-8a9b-0c1d2e3f4a5b','6F1C2B3A-4D5E-4F60-8A9B-0C1D2E3F4A5B']}]}"));
        QVERIFY(library);
        QCOMPARE(library->items.first().tagIDs.size(), 1);
        QCOMPARE(library->manualOrder, std::nullopt);
    }
};

TOVREL_TEST_MAIN(tst_TagLibrary)
#include "tst_TagLibrary.moc"

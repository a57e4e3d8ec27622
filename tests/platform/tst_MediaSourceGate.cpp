// A media player handed its file inside a gate reads none of it before the gate's end: its
// source waits before the first byte, no stream found and no output connected, whatever the
// call that handed it the file still does to the pipeline; after the gate the medium loads as
// ever.

#include "../preview/SoundFixture.h"
#include "TestEnvironment.h"

#include "platform/MediaSourceGate.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class tst_MediaSourceGate : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir{TestEnvironment::root() + QStringLiteral("/gate-XXXXXX")};

private Q_SLOTS:
    void aPlayerReadsNothingBeforeTheGatesEnd_data()
    {
        QTest::addColumn<int>("players");
        QTest::newRow("one player") << 1;
        QTest::newRow("two players, one gate") << 2;
    }

    void aPlayerReadsNothingBeforeTheGatesEnd()
    {
        QFETCH(int, players);
        const QString path = m_dir.filePath(QStringLiteral("tone.wav"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(wavBytes(1)), qint64(wavBytes(1).size()));
        file.close();

        std::vector<std::unique_ptr<QMediaPlayer>> made;
        for (int i = 0; i < players; ++i) {
            made.push_back(std::make_unique<QMediaPlayer>());
            made.back()->setAudioOutput(new QAudioOutput(made.back().get()));
        }
        {
            const MediaSourceGate gate;
            for (const auto &player : made)
                player->setSource(QUrl::fromLocalFile(path));
            // Each source has been asked for data, and holds it back.
            QTRY_COMPARE_WITH_TIMEOUT(gate.waitingSources(), players, 30000);
            for (const auto &player : made) {
                QCOMPARE(player->mediaStatus(), QMediaPlayer::LoadingMedia);
                QVERIFY(!player->hasAudio());
            }
        }
        for (const auto &player : made) {
            QTRY_COMPARE_WITH_TIMEOUT(player->mediaStatus(), QMediaPlayer::LoadedMedia, 30000);
            QVERIFY(player->hasAudio());
            QTRY_COMPARE(player->duration(), qint64(1000));
        }
    }
};

TOVREL_TEST_GUI_MAIN(tst_MediaSourceGate)
#include "tst_MediaSourceGate.moc"

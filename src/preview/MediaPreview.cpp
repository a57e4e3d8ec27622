#include "MediaPreview.h"

#include "QuickLookView.h"
#include "platform/FileKinds.h"
#include "platform/FileSystem.h"
#include "platform/MediaSourceGate.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

MediaPreview::MediaPreview(QWidget *parent)
    : QWidget(parent)
    , m_video(new QVideoWidget(this))
    , m_face(new QWidget(this))
    , m_faceIcon(new QLabel(m_face))
    , m_faceName(new QLabel(m_face))
    , m_playButton(new QToolButton(this))
    , m_position(new QSlider(Qt::Horizontal, this))
    , m_time(new QLabel(this))
{
    auto *face = new QVBoxLayout(m_face);
    face->addStretch(1);
    for (QLabel *label : {m_faceIcon, m_faceName}) {
        label->setTextFormat(Qt::PlainText); // a name that holds markup is still a name
        label->setAlignment(Qt::AlignCenter);
        face->addWidget(label);
    }
    face->addStretch(1);
    m_faceName->setWordWrap(true);
    m_faceName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont nameFont = m_faceName->font();
    nameFont.setBold(true);
    m_faceName->setFont(nameFont);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(8, 4, 8, 6);
    controls->addWidget(m_playButton);
    controls->addWidget(m_position, 1);
    controls->addWidget(m_time);
    m_time->setTextFormat(Qt::PlainText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_video, 1);
    layout->addWidget(m_face, 1);
    layout->addLayout(controls);
    m_playButton->setAutoRaise(true);
    connect(m_playButton, &QToolButton::clicked, this, [this] {
        if (!m_player)
            return;
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    });
    connect(m_position, &QSlider::sliderMoved, this, [this](int value) {
        if (m_player)
            m_player->setPosition(value);
    });
    showPicture(false);
    updateControls();
}

MediaPreview::~MediaPreview() = default;

QString MediaPreview::faceName() const
{
    return m_faceName->text();
}

QPixmap MediaPreview::faceIcon() const
{
    return m_faceIcon->pixmap();
}

QString MediaPreview::timeShown() const
{
    return m_time->text();
}

QString MediaPreview::timeText(qint64 milliseconds)
{
    const qint64 total = std::max<qint64>(0, milliseconds) / 1000;
    const qint64 seconds = total % 60;
    if (total >= 3600) {
        return QStringLiteral("%1:%2:%3")
            .arg(total / 3600)
            .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(total / 60).arg(seconds, 2, 10, QLatin1Char('0'));
}

void MediaPreview::updateTime()
{
    const qint64 duration = m_player ? m_player->duration() : 0;
    m_time->setText(duration > 0 ? timeText(m_player->position()) + QStringLiteral(" / ")
                                       + timeText(duration)
                                 : QString());
    m_time->setVisible(duration > 0);
}

void MediaPreview::setFile(const QUrl &file, const RegularFile &opened)
{
    if (m_player && !file.isEmpty() && m_file.path() == file.path())
        return;
    if (m_player) {
        // Silent at once and gone once the event loop is back; not paused, which in a player
        // that has not played yet seeks a pipeline that may still be finding its streams (see
        // MediaSourceGate.h).
        m_audio->setMuted(true);
        m_player->deleteLater();
        m_player = nullptr;
        m_audio = nullptr;
    }
    m_file = file;
    m_opened = RegularFile();
    const QString name = FileSystem::lastComponent(file);
    m_faceName->setText(file.isEmpty() ? QString() : FileSystem::displayName(name));
    m_faceIcon->setPixmap(file.isEmpty() ? QPixmap()
                                         : QuickLookView::documentIcon(name).pixmap(96, 96));
    // Until the medium itself says, its type tells whether it has pictures: an audio file shows
    // its face at once rather than an empty picture.
    showPicture(!file.isEmpty()
                && !FileKinds::mimeTypeForFileName(name).startsWith(QLatin1String("audio/")));
    if (!file.isEmpty() && opened.isOpen()) {
        m_opened = opened;
        m_player = new QMediaPlayer(this);
        m_audio = new QAudioOutput(m_player);
        m_player->setAudioOutput(m_audio);
        m_player->setVideoOutput(m_video);
        // The player's news is handled from the event loop, never inside the player's own call:
        // what the preview does in answer is then nothing of the library's (the sanitizer build
        // tells their leaks apart by that).
        connect(m_player, &QMediaPlayer::playbackStateChanged, this, &MediaPreview::updateControls,
                Qt::QueuedConnection);
        // A player's news that comes after it was replaced is no longer the preview's.
        QMediaPlayer *player = m_player;
        connect(
            m_player, &QMediaPlayer::durationChanged, this,
            [this, player](qint64 duration) {
                if (player != m_player)
                    return;
                m_position->setRange(0, int(duration));
                updateTime();
            },
            Qt::QueuedConnection);
        connect(
            m_player, &QMediaPlayer::positionChanged, this,
            [this, player](qint64 position) {
                if (player != m_player)
                    return;
                if (!m_position->isSliderDown())
                    m_position->setValue(int(position));
                updateTime();
            },
            Qt::QueuedConnection);
        connect(
            player, &QMediaPlayer::mediaStatusChanged, this,
            [this, player](QMediaPlayer::MediaStatus status) {
                if (player == m_player && status == QMediaPlayer::LoadedMedia)
                    mediaLoaded();
            },
            Qt::QueuedConnection);
        // Nothing of the file is read until the call has returned (see MediaSourceGate.h).
        const MediaSourceGate gate;
        m_player->setSource(QUrl::fromLocalFile(m_opened.reopenablePath()));
    }
    m_position->setValue(0);
    updateControls();
    updateTime();
}

void MediaPreview::mediaLoaded()
{
    const bool picture = m_player->hasVideo();
    showPicture(picture);
    // A stopped player shows no picture at all: paused at the start, it shows the first frame
    // and still waits for the play button.
    if (picture && m_player->playbackState() == QMediaPlayer::StoppedState)
        m_player->pause();
}

void MediaPreview::showPicture(bool picture)
{
    m_video->setVisible(picture);
    m_face->setVisible(!picture);
}

void MediaPreview::updateControls()
{
    const bool playing = m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
    m_playButton->setEnabled(m_player != nullptr);
    m_playButton->setIcon(QIcon::fromTheme(playing ? QStringLiteral("media-playback-pause")
                                                   : QStringLiteral("media-playback-start")));
    m_playButton->setText(playing ? QStringLiteral("❚❚") : QStringLiteral("▶"));
    m_playButton->setToolTip(playing ? QStringLiteral("一時停止") : QStringLiteral("再生"));
    m_position->setEnabled(m_player != nullptr);
}

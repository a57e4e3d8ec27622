#include "MediaPreview.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

MediaPreview::MediaPreview(QWidget *parent)
    : QWidget(parent)
    , m_video(new QVideoWidget(this))
    , m_playButton(new QToolButton(this))
    , m_position(new QSlider(Qt::Horizontal, this))
{
    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(8, 4, 8, 6);
    controls->addWidget(m_playButton);
    controls->addWidget(m_position, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_video, 1);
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
    updateControls();
}

MediaPreview::~MediaPreview() = default;

void MediaPreview::setFile(const QUrl &file, const RegularFile &opened)
{
    if (m_player && !file.isEmpty() && m_file.path() == file.path())
        return;
    if (m_player) {
        m_player->pause();
        m_player->deleteLater();
        m_player = nullptr;
        m_audio = nullptr;
    }
    m_file = file;
    m_opened = RegularFile();
    if (!file.isEmpty() && opened.isOpen()) {
        m_opened = opened;
        m_player = new QMediaPlayer(this);
        m_audio = new QAudioOutput(m_player);
        m_player->setAudioOutput(m_audio);
        m_player->setVideoOutput(m_video);
        connect(m_player, &QMediaPlayer::playbackStateChanged, this, &MediaPreview::updateControls);
        connect(m_player, &QMediaPlayer::durationChanged, this,
                [this](qint64 duration) { m_position->setRange(0, int(duration)); });
        connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
            if (!m_position->isSliderDown())
                m_position->setValue(int(position));
        });
        m_player->setSource(QUrl::fromLocalFile(m_opened.reopenablePath()));
    }
    m_position->setValue(0);
    updateControls();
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
